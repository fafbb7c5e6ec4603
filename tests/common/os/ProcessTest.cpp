#include "common/os/Process.h"

#include "common/os/FileSystem.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WaitFor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace qiwu::os {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// 中文 in GBK and UTF-8.
const std::string chineseGbk = "\xD6\xD0\xCE\xC4";
const std::string chineseUtf8 = "\xE4\xB8\xAD\xE6\x96\x87";

// A stand-in program as a script: records its current folder, $0 and its arguments the way
// record_args does, each followed by a tab.
const std::string recordingScript = "#!/bin/sh\n"
                                    "printf '%s\\t' \"$(pwd)\" \"$0\" \"$@\" >> \"$QIWU_RECORD_FILE\"\n"
                                    "echo >> \"$QIWU_RECORD_FILE\"\n";

std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> result;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, '\t');) {
        result.push_back(field);
    }
    return result;
}

class ProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* binDir = std::getenv("QIWU_TEST_BIN_DIR");
        ASSERT_NE(binDir, nullptr) << "run through ctest";
        m_binDir = fs::canonical(binDir);
        m_record = m_temp.native() / "record.txt";
        ::setenv("QIWU_RECORD_FILE", m_record.c_str(), 1);
        fs::current_path(m_temp.native());
    }
    void TearDown() override {
        fs::current_path(m_savedFolder);
        ::unsetenv("QIWU_RECORD_FILE");
    }

    // The lines the started programs have recorded, once there are count of them; fewer after a while.
    std::vector<std::vector<std::string>> waitForRecords(std::size_t count) const {
        std::vector<std::vector<std::string>> lines;
        test::waitFor(
            [&] {
                lines.clear();
                std::istringstream in(test::readNative(m_record));
                for (std::string line; std::getline(in, line);) {
                    lines.push_back(fields(line));
                }
                return lines.size() >= count;
            },
            10s);
        return lines;
    }

    // Copies record_args to a Windows-form path; the copy is executable because it is an ELF file.
    void copyRecorder(const text::Text& target) const {
        const std::optional<text::Text> source = windowsPath((m_binDir / "record_args").string());
        ASSERT_TRUE(source);
        ASSERT_TRUE(writeFile(target, readFile(*source)));
    }

    test::TempFolder m_temp;
    fs::path m_savedFolder = fs::current_path();
    fs::path m_binDir;
    fs::path m_record;
};

TEST_F(ProcessTest, StartsAQuotedPathWithBlanksAndPassesArgumentsLiterally) {
    const text::Text folder = m_temp / ("my programs " + chineseGbk);
    ASSERT_TRUE(createFolder(folder));
    const text::Text program = folder + "\\record args";
    copyRecorder(program);

    ASSERT_TRUE(
        startProgram("\"" + program + "\" one \"two words\" \"a;touch x\" \"$(touch y)\" " + chineseGbk));
    const auto records = waitForRecords(1);
    ASSERT_EQ(records.size(), 1u);
    const std::vector<std::string> expected = {
        m_temp.native().string(),
        (m_temp.native() / ("my programs " + chineseUtf8) / "record args").string(),
        "one",
        "two words",
        "a;touch x",
        "$(touch y)",
        chineseUtf8,
    };
    EXPECT_EQ(records[0], expected);
    EXPECT_FALSE(fs::exists(m_temp.native() / "x"));
    EXPECT_FALSE(fs::exists(m_temp.native() / "y"));
}

TEST_F(ProcessTest, PathWithFoldersIsTakenFromTheCurrentFolder) {
    ASSERT_TRUE(createFolder(m_temp / "sub"));
    copyRecorder(m_temp / "sub\\rec");

    ASSERT_TRUE(startProgram("sub\\rec -ryx"));
    const auto records = waitForRecords(1);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0], (std::vector<std::string>{m_temp.native().string(), "sub/rec", "-ryx"}));
}

TEST_F(ProcessTest, BareNameIsFoundInTheProgramFolderBeforeTheCurrentFolder) {
    // A program of the same name in the current folder must not be the one that runs.
    ASSERT_TRUE(writeFile(m_temp / "record_args", recordingScript));

    ASSERT_TRUE(startProgram("record_args first"));
    const auto records = waitForRecords(1);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0], (std::vector<std::string>{m_temp.native().string(),
                                                    (m_binDir / "record_args").string(), "first"}));
}

TEST_F(ProcessTest, BareNameIsFoundInTheCurrentFolderNext) {
    ASSERT_TRUE(writeFile(m_temp / "qiwu_only_here", recordingScript));

    ASSERT_TRUE(startProgram("qiwu_only_here second"));
    const auto records = waitForRecords(1);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0],
              (std::vector<std::string>{m_temp.native().string(),
                                        (m_temp.native() / "qiwu_only_here").string(), "second"}));
}

TEST_F(ProcessTest, BareNameIsNeverLookedUpOnPath) {
    ASSERT_TRUE(createFolder(m_temp / "bin"));
    ASSERT_TRUE(writeFile(m_temp / "bin\\qiwu_on_path_only", recordingScript));
    const std::string oldPath = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    ::setenv("PATH", ((m_temp.native() / "bin").string() + ":" + oldPath).c_str(), 1);

    EXPECT_FALSE(startProgram("qiwu_on_path_only"));
    EXPECT_FALSE(startProgram("sh -c \"echo x >> '" + m_record.string() + "'\""));
    ::setenv("PATH", oldPath.c_str(), 1);

    // A program started after the refused ones records alone: neither of them ran before it.
    ASSERT_TRUE(startProgram("record_args after"));
    const auto records = waitForRecords(1);
    ASSERT_EQ(records.size(), 1u) << test::readNative(m_record);
    EXPECT_EQ(records[0], (std::vector<std::string>{m_temp.native().string(),
                                                    (m_binDir / "record_args").string(), "after"}));
}

// Descriptors the starting process opened without O_CLOEXEC must not stay open in the program.
TEST_F(ProcessTest, StartedProgramGetsNoOtherOpenFiles) {
    ASSERT_TRUE(writeFile(m_temp / "fds", "#!/bin/sh\n"
                                          "if [ -e /proc/$$/fd/50 ]; then r=inherited; else r=closed; fi\n"
                                          "echo \"$r\" >> \"$QIWU_RECORD_FILE\"\n"));
    const int file = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(file, 0);
    ASSERT_EQ(dup2(file, 50), 50);
    ::close(file);

    const bool started = startProgram("\"" + m_temp / "fds" + "\"");
    ::close(50);
    ASSERT_TRUE(started);
    const auto records = waitForRecords(1);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0], std::vector<std::string>{"closed"});
}

TEST_F(ProcessTest, ReportsWhatCannotBeStarted) {
    ASSERT_TRUE(writeFile(m_temp / "plain.ryx", "not a program")); // no execute permission
    ASSERT_TRUE(createFolder(m_temp / "folder"));
    struct Case {
        const char* name;
        std::string commandLine;
    };
    const std::vector<Case> cases = {
        {"empty", ""},
        {"blanks", "   "},
        {"empty quotes", "\"\" -ryx"},
        {"missing file", "\"" + m_temp / "missing.ryx" + "\" -ryx"},
        {"missing bare name", "missing_program -ryx"},
        {"missing relative path", "sub\\missing"},
        {"no execute permission", "\"" + m_temp / "plain.ryx" + "\""},
        {"no execute permission, bare name", "plain.ryx"},
        {"a folder", "\"" + m_temp / "folder" + "\""},
        {"not GBK", "\"" + m_temp / "\xD6" + "\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(startProgram(c.commandLine));
    }
}

// Programs unpacked or copied by hand may lack the execute bit. Inside the install folder (the current
// folder) a start adds it and tries again; elsewhere, also through a link inside or when the current
// folder is the root, nothing is changed.
TEST_F(ProcessTest, ProgramWithoutExecuteBitInsideTheInstallFolderIsMadeExecutable) {
    const test::TempFolder outside;
    ASSERT_TRUE(createFolder(m_temp / "app"));
    struct Case {
        const char* name;
        text::Text program;   // a copy of record_args, mode 0644
        std::string command;  // how it is started
        std::string recorded; // $0 as the program sees it; empty when the start must fail
    };
    const std::vector<Case> cases = {
        {"bare name", m_temp / "tool", "tool one", (m_temp.native() / "tool").string()},
        {"path below the current folder", m_temp / "app\\tool", "app\\tool one", "app/tool"},
        {"outside the install folder", outside / "tool", "\"" + outside / "tool" + "\" one", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(m_record);
        copyRecorder(c.program);
        const std::string native = nativePath(c.program).value_or("?");
        ASSERT_EQ(chmod(native.c_str(), 0644), 0);
        EXPECT_EQ(startProgram(c.command), !c.recorded.empty());
        if (c.recorded.empty()) {
            EXPECT_EQ(fs::status(native).permissions(), fs::perms(0644));
        } else {
            EXPECT_EQ(waitForRecords(1),
                      (std::vector<std::vector<std::string>>{{m_temp.native().string(), c.recorded, "one"}}));
            EXPECT_EQ(fs::status(native).permissions(), fs::perms(0755));
        }
    }

    const fs::path link = m_temp.native() / "link";
    fs::create_symlink(outside.native() / "tool", link);
    EXPECT_FALSE(startProgram("link one")) << "a link inside that leads outside";
    EXPECT_EQ(fs::status(link).permissions(), fs::perms(0644));

    // Started from the root, every file of the system would count as inside.
    fs::current_path("/");
    EXPECT_FALSE(startProgram("\"" + outside / "tool" + "\" one")) << "the root as the current folder";
    EXPECT_EQ(fs::status(outside.native() / "tool").permissions(), fs::perms(0644));
}

// A launcher runs for days; the programs it started must not stay behind as zombies once they end.
TEST_F(ProcessTest, EndedProgramsAreReaped) {
    constexpr std::size_t starts = 5;
    for (std::size_t i = 0; i < starts; ++i) {
        ASSERT_TRUE(startProgram("record_args " + std::to_string(i)));
    }
    ASSERT_EQ(waitForRecords(starts).size(), starts);

    int children = -1;
    test::waitFor(
        [&] {
            children = static_cast<int>(test::childProcessIds().size());
            return children == 0;
        },
        10s);
    EXPECT_EQ(children, 0);
}

// How a watched program ended tells whether it works: a failure code or a crash says it does not; a
// signal from outside (a kill, the session ending) says nothing either way.
TEST_F(ProcessTest, WatchedProgramTellsHowItEnded) {
    using State = WatchedProgram::State;
    const std::vector<std::pair<std::string, State>> cases = {
        {"exit 0", State::Succeeded},     {"exit 1", State::Failed},       {"kill -SEGV $$", State::Failed},
        {"kill -ABRT $$", State::Failed}, {"kill -KILL $$", State::Ended}, {"kill -TERM $$", State::Ended},
        {"kill -HUP $$", State::Ended},   {"kill -INT $$", State::Ended}};
    for (const auto& [body, expected] : cases) {
        const text::Text script = m_temp / "ends.sh";
        ASSERT_TRUE(writeFile(script, "#!/bin/sh\n" + body + "\n"));
        std::optional<WatchedProgram> program = WatchedProgram::start("\"" + script + "\"");
        ASSERT_TRUE(program) << body;
        EXPECT_TRUE(test::waitFor([&] { return program->state() != State::Running; }, 10s)) << body;
        EXPECT_EQ(program->state(), expected) << body;
    }
}

} // namespace
} // namespace qiwu::os
