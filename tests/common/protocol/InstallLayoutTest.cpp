#include "common/protocol/InstallLayout.h"

#include "common/text/CommandLine.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace qiwu::protocol {
namespace {

struct NameCase {
    const char* name;
    std::string text;
    bool fileNameInside;
    bool plainProgramName;
};

// The two rules for names that reach a path: a manifest's file name may reach into sub-folders of its
// unit, the launcher's program name may not leave the install folder at all.
TEST(InstallLayoutTest, NamesThatStayInsideTheFolder) {
    const std::vector<NameCase> cases = {
        {"plain", "notes", true, true},
        {"empty", "", true, true},
        {"sub-folder", "sub\\f.txt", true, false},
        {"dots inside a name", "a..b", true, false},
        {"piece starting with dots", "x\\..b", true, false},
        // 0x95 0x5C is one GBK character whose second byte is a backslash: no separator.
        {"backslash as second byte", "\x95\x5C.txt", true, true},
        {"parent piece", "a\\..\\b", false, false},
        {"parent at end", "a/..", false, false},
        {"leading backslash", "\\f", false, false},
        {"leading slash", "/f", false, false},
        {"drive", "D:f", false, false},
        {"zero byte", std::string("a\0b", 3), false, false},
        {"not GBK", "\xFF", false, false},
        {"control character", "a\x01", true, false},
        {"quote", "a\"b", true, false},
        // The updater's own files in a unit: its staging folder and the lock of its installs.
        {"staging folder", ".staging\\journal", false, false},
        {"staging folder after a dot piece", ".\\.Staging\\0.prev", false, false},
        {"install lock", ".staging.lock", false, true},
        {"staging name deeper down", "sub\\.staging", true, false},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isFileNameInsideUnit(c.text), c.fileNameInside);
        EXPECT_EQ(isPlainProgramName(c.text), c.plainProgramName);
    }
}

// The launcher's program is written under the name the state file gives, unless that names a file of
// the installation as a system finds it (the update run's test shows each of them kept).
TEST(InstallLayoutTest, LauncherProgramNameIsNoneOfTheInstallationsOwnFiles) {
    const struct {
        const char* name;
        std::string programName;
        std::string written;
    } cases[] = {
        {"renamed launcher", "launcher.ryx", "launcher.ryx"},
        {"blank inside", "my platform", "my platform"},
        {"near an own name", "qiwu.ini.bak", "qiwu.ini.bak"},
        {"empty", "", "platform"},
        {"dot", ".", "platform"},
        {"settings", "qiwu.ini", "platform"},
        {"other letter case", "Ryxtx.INI", "platform"},
        {"trailing dot and blank", "up.ryx. ", "platform"},
        {"staging name", ".Staging.digests", "platform"},
        {"panes' folder", "webpanes", "platform"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(launcherProgramName(c.programName), c.written);
    }
}

TEST(InstallLayoutTest, UpdateTargetOfTheLauncherAndOfAnApplication) {
    EXPECT_EQ(updateTargetFor("D:\\qiwu", "pt", "my platform"),
              (UpdateTarget{"D:\\qiwu\\", "D:\\qiwu\\my platform"}));
    EXPECT_EQ(updateTargetFor("D:\\qiwu", "notes", "ignored"),
              (UpdateTarget{"D:\\qiwu\\app\\notes\\", "D:\\qiwu\\app\\notes\\notes.ryx"}));
}

// The updater is started by its full path, so that neither the search path nor the launcher's own
// folder decides which "up.ryx" runs, and the path survives blanks.
TEST(InstallLayoutTest, UpdaterCommandLineNamesTheUpdaterInTheFolder) {
    EXPECT_EQ(text::splitCommandLine(updaterCommandLine("D:\\my apps\\qiwu")),
              (text::TextList{"D:\\my apps\\qiwu\\up.ryx", "-ryx"}));
}

TEST(InstallLayoutTest, MakeFoldersCreatesEveryMissingPiece) {
    test::TempFolder root;
    makeFolders(root / "app\\notes\\deeper");
    EXPECT_TRUE(std::filesystem::is_directory(root.native() / "app" / "notes" / "deeper"));
}

} // namespace
} // namespace qiwu::protocol
