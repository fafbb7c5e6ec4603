// Both real programs before their work begins: "--version" and "--help" answer on standard output
// whatever the display, a missing display ends them with one line, and the launcher started as root
// comes up without the browser sandbox and says so in its log.
#include "ProgramVersion.h"
#include "common/os/NativeWindows.h"
#include "tests/platform/shell/PlatformProcess.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace qiwu::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using ProgramStartTest = PlatformProcessFixture;

struct Outcome {
    std::vector<std::string> lines;
    std::optional<int> exitCode;
};

// Runs program with one argument under the environment changes of envArguments (as env(1) takes
// them); what it writes to the stream named by redirect ("2>/dev/null" keeps standard output,
// "2>&1 >/dev/null" standard error).
Outcome runProgram(const std::string& program, const std::string& argument, const std::string& envArguments,
                   const std::string& redirect) {
    test::ChildProcess child(
        "/bin/sh", {"-c", "exec env " + envArguments + " \"$0\" $1 " + redirect, program, argument});
    Outcome outcome;
    while (const std::optional<std::string> line = child.readLine(30s)) {
        outcome.lines.push_back(*line);
    }
    outcome.exitCode = child.waitForExit(30s);
    return outcome;
}

struct Program {
    const char* name;
    std::string path;
};

std::vector<Program> bothPrograms(const fs::path& install) {
    return {{"platform", (install / "platform").string()}, {"up", environment("QIWU_BIN_DIR") + "/up.ryx"}};
}

TEST_F(ProgramStartTest, VersionAndHelpAnswerOnStandardOutputWithOrWithoutADisplay) {
    for (const Program& program : bothPrograms(m_install)) {
        for (const char* env : {"", "-u DISPLAY"}) {
            const Outcome version = runProgram(program.path, "--version", env, "2>/dev/null");
            EXPECT_EQ(version.lines,
                      std::vector<std::string>{program.name + std::string(" ") + compiled::programVersion})
                << program.name << " " << env;
            EXPECT_EQ(version.exitCode, 0) << program.name << " " << env;

            const Outcome help = runProgram(program.path, "--help", env, "2>/dev/null");
            ASSERT_GE(help.lines.size(), 3U) << program.name;
            EXPECT_EQ(help.lines[0], "Usage: " + std::string(program.name) + " [--version | --help]");
            EXPECT_EQ(help.exitCode, 0) << program.name << " " << env;
        }
    }
    // Nothing was started or written.
    EXPECT_EQ(stateFile(), "");
    EXPECT_EQ(launcherLog(), "");
}

TEST_F(ProgramStartTest, WithoutADisplayOneLineOnStandardErrorAndExitOne) {
    for (const Program& program : bothPrograms(m_install)) {
        for (const char* env : {"-u DISPLAY -u QT_QPA_PLATFORM", "-u QT_QPA_PLATFORM DISPLAY=:97"}) {
            const Outcome errors = runProgram(program.path, "", env, "2>&1 >/dev/null");
            ASSERT_EQ(errors.lines.size(), 1U) << program.name << " " << env;
            EXPECT_EQ(errors.lines[0].rfind(program.name + std::string(": no display"), 0), 0U)
                << errors.lines[0];
            EXPECT_EQ(errors.exitCode, 1) << program.name << " " << env;
            EXPECT_TRUE(runProgram(program.path, "", env, "2>/dev/null").lines.empty()) << program.name;
        }
    }
    EXPECT_EQ(stateFile(), "");
}

// The browser engine will not run its sandbox as root; left to itself it ends the launcher without a
// word.
TEST_F(ProgramStartTest, AsRootTheLauncherRunsWithoutTheBrowserSandboxAndLogsIt) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs to run as root";
    }
    const std::string sandboxSetting = environment("QTWEBENGINE_DISABLE_SANDBOX");
    ::unsetenv("QTWEBENGINE_DISABLE_SANDBOX");
    std::unique_ptr<test::ChildProcess> launcher;
    const std::string window = startRegistered(launcher);
    ::setenv("QTWEBENGINE_DISABLE_SANDBOX", sandboxSetting.c_str(), 1);
    ASSERT_FALSE(window.empty());
    EXPECT_NE(launcherLog().find(" platform start: warning: running as root, the browser sandbox is off\r\n"),
              std::string::npos)
        << launcherLog();
    EXPECT_TRUE(launcher->running());
    EXPECT_TRUE(os::postClose(std::stoi(window)));
    EXPECT_EQ(launcher->waitForExit(30s), 0);
}

} // namespace
} // namespace qiwu::platform
