#include "updater/InstallJournal.h"

#include "tests/support/ShortDigest.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace qiwu::updater {
namespace {

TEST(InstallJournalTest, ReadsBackWhatItWrites) {
    const Journal journal{InstallState::Applied,
                          {{"tool.ryx", "0-ab-5.part", "0123456789abcdef", true},
                           {"sub dir\\new file.txt", "1.part", "", false}}};
    const text::Text text = composeJournal(journal);
    EXPECT_EQ(text, "qiwu-install 1\r\nstate applied\r\nfile 1 0123456789abcdef 0-ab-5.part tool.ryx\r\n"
                    "file 0 - 1.part sub dir\\new file.txt\r\n");
    EXPECT_EQ(parseJournal(text), journal);
}

// The journal decides which files a run renames and removes: one that is not whole, or that would
// lead a rename out of the unit or the staging folder, is not acted on.
TEST(InstallJournalTest, RefusesWhatItDidNotWrite) {
    const std::string head = "qiwu-install 1\r\nstate apply\r\n";
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"cut off", head + "file 1 - 0.part a.txt"},
        {"other header", "qiwu-install 2\r\nstate apply\r\n"},
        {"unknown state", "qiwu-install 1\r\nstate done\r\n"},
        {"destination leaves the unit", head + "file 1 - 0.part ..\\..\\evil\r\n"},
        {"absolute destination", head + "file 1 - 0.part \\etc\\evil\r\n"},
        {"destination in the staging folder", head + "file 1 - 0.part .staging\\journal\r\n"},
        {"staged name leaves the folder", head + "file 1 - ..\\x a.txt\r\n"},
        {"existed neither 0 nor 1", head + "file 2 - 0.part a.txt\r\n"},
        {"no destination", head + "file 1 - 0.part \r\n"},
        {"other line", head + "rename a b\r\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseJournal(c.text), std::nullopt) << c.name;
    }
}

// Two runs never work on one unit at once: the start of a run leaves a unit whose lock another run
// holds, with the install that run has applied and is watching, to that run.
TEST(InstallJournalTest, AUnitAnotherRunHoldsIsLeftToIt) {
    const test::TempFolder install;
    const std::filesystem::path tool = install.native() / "app" / "tool";
    std::filesystem::create_directories(tool / ".staging");
    test::writeNative(tool / "tool.ryx", "old");
    test::writeNative(tool / ".staging" / "0.part", "new");
    const text::Text unit = install / "app\\tool\\";
    ASSERT_EQ(UnitInstall(unit).install({{"tool.ryx", "0.part", test::shortMd5("new")}}), std::nullopt);

    {
        const os::FileLock::Attempt held = UnitInstall(unit).lock(os::FileLock::WhileHeld::GiveUp);
        ASSERT_TRUE(held.lock);
        EXPECT_TRUE(UnitInstall(unit).lock(os::FileLock::WhileHeld::GiveUp).busy);
        EXPECT_TRUE(recoverUnfinishedInstalls(install.path()).empty());
        EXPECT_EQ(test::readNative(tool / "tool.ryx"), "new");
    }
    // Once the other run has gone without proving the new program, its install is undone.
    const std::vector<RecoveredInstall> found = recoverUnfinishedInstalls(install.path());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].recovery, Recovery::Undone);
    EXPECT_EQ(test::readNative(tool / "tool.ryx"), "old");
}

} // namespace
} // namespace qiwu::updater
