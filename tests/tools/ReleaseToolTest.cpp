// The release tool as a program: its command line, its exit codes and messages, and the file it writes.
#include "common/protocol/UpdateManifest.h"
#include "common/text/TextOps.h"
#include "tests/support/TempFolder.h"
#include "tests/tools/ToolRuns.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qiwu::tools {
namespace {

namespace fs = std::filesystem;

const std::string baseUrl = "http://127.0.0.1:8080/files/platform/";

class ReleaseTool : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(native("unit/sub"));
        fs::create_directories(native("empty"));
        fs::create_directories(native("updater"));
        test::writeNative(native("unit/platform"), "abc");
        test::writeNative(native("unit/sub/a.txt"), "a");
        test::writeNative(native("updater/up.ryx"), "abc");
        test::writeNative(native("blocker"), "a file, not a folder");
    }

    // "@/" at the start of an argument stands for the test's folder.
    std::vector<std::string> resolved(std::vector<std::string> arguments) const {
        for (std::string& argument : arguments) {
            if (argument.starts_with("@/")) {
                argument = native(argument.substr(2)).string();
            }
        }
        return arguments;
    }

    fs::path native(const std::string& relative) const { return m_folder.native() / relative; }

private:
    test::TempFolder m_folder;
};

TEST_F(ReleaseTool, ReportsFailuresOnStandardErrorWithTheirExitCode) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        int exitCode;
        std::string message;
    };
    const Case cases[] = {
        {"MissingFolder", {"@/nothing", baseUrl, "@/out.txt"}, 1, "qiwu-release: no folder"},
        {"EmptyFolder", {"@/empty", baseUrl, "@/out.txt"}, 1, "holds no files"},
        {"OutputBelowAFile", {"@/unit", baseUrl, "@/blocker/1.txt"}, 1, "cannot write"},
        {"OutputInMissingFolder", {"@/unit", baseUrl, "@/no/such/1.txt"}, 1, "cannot write"},
        {"UpdaterMissing", {"--updater", "@/unit", baseUrl, "@/out.txt"}, 1, "holds no up.ryx"},
        {"BadUrl", {"@/unit", "ftp://127.0.0.1/files/", "@/out.txt"}, 2, "bad base URL"},
        {"UrlWithBlank", {"@/unit", "http://127.0.0.1/my files/", "@/out.txt"}, 2, "bad base URL"},
        {"TooFewArguments", {"@/unit", baseUrl}, 2, "expected FOLDER, BASE-URL and OUTPUT"},
        {"UnknownOption", {"--bogus", "@/unit", baseUrl, "@/out.txt"}, 2, "unknown option --bogus"},
        {"OptionWithoutValue", {"@/unit", baseUrl, "@/out.txt", "--program"}, 2, "--program needs a value"},
        {"ProgramMissing",
         {"--program", "launcher", "@/unit", baseUrl, "@/out.txt"},
         1,
         "not a file of the unit"},
        {"ProgramWithUpdater",
         {"--updater", "--program=up.ryx", "@/updater", baseUrl, "@/out.txt"},
         2,
         "does not go with --updater"},
        {"MarkerInMessage",
         {"--message-text", "[/w]", "@/unit", baseUrl, "@/out.txt"},
         2,
         "message text holds"},
        {"MessageWithoutGbkForm",
         {"--message-text", "\xF0\x9F\x98\x80", "@/unit", baseUrl, "@/out.txt"},
         2,
         "characters that GBK lacks"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const test::ToolRun run = test::runTool("qiwu-release", resolved(c.arguments));
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        EXPECT_FALSE(fs::exists(native("out.txt")));
    }
}

TEST_F(ReleaseTool, WritesTheUnitManifestWithTheMessageInGbk) {
    const test::ToolRun run = test::runTool(
        "qiwu-release", resolved({"--version-text=1.2", "--message-text", "正在更新", "--program", "platform",
                                  "@/unit", "http://127.0.0.1:8080/files/platform", "@/1.txt"}));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("wrote"), std::string::npos) << run.output;
    // The file in the sub-folder is worth a note: the updater does not create sub-folders.
    EXPECT_NE(run.output.find("note: 1 file(s) lie in sub-folders"), std::string::npos) << run.output;

    const protocol::UpdateManifest manifest = protocol::parseManifest(test::readNative(native("1.txt")));
    EXPECT_EQ(manifest.versionText, "1.2");
    EXPECT_EQ(manifest.messageText, "\xD5\xFD\xD4\xDA\xB8\xFC\xD0\xC2");
    const std::vector<protocol::ManifestEntry> expected = {
        {"pt", "3cd24fb0d6963f7d", "http://127.0.0.1:8080/files/platform/platform"},
        {"sub\\a.txt", "c0f1b6a831c399e2", "http://127.0.0.1:8080/files/platform/sub/a.txt"},
    };
    EXPECT_EQ(manifest.entries, expected);
}

TEST_F(ReleaseTool, WritesTheUpdaterManifestOnOneLine) {
    const test::ToolRun run = test::runTool(
        "qiwu-release", resolved({"--updater", "@/updater", "http://127.0.0.1:8080/files/up/", "@/up.txt"}));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const std::string manifest = test::readNative(native("up.txt"));
    EXPECT_NE(manifest.find("[up]up.ryx|3cd24fb0d6963f7d|http://127.0.0.1:8080/files/up/up.ryx[/up]\r\n"),
              std::string::npos)
        << manifest;
    const std::optional<protocol::UpdaterEntry> entry = protocol::parseUpdaterManifest(manifest);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->downloadUrl, "http://127.0.0.1:8080/files/up/up.ryx");
}

TEST_F(ReleaseTool, HelpShowsTheUsage) {
    const test::ToolRun run = test::runTool("qiwu-release", {"--help"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.output.starts_with("Usage: qiwu-release [options] FOLDER BASE-URL OUTPUT")) << run.output;
}

} // namespace
} // namespace qiwu::tools
