/*
 * Drives StateStore against a real ryxtx.ini and checks both what it reads and the exact bytes it
 * writes. The store is given no path: it finds the file from the process's current folder, so the
 * fixture moves into a temporary folder before each test and out again afterwards. Tests write or
 * read the file directly to check one direction of the store at a time. The last two tests change
 * the current folder themselves to check which file is chosen. As the current folder belongs to
 * the whole process, these tests cannot run in parallel threads.
 */
#include "common/state/StateStore.h"

#include "common/os/FileSystem.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Wine.h"

#include <gtest/gtest.h>

namespace qiwu::state {
namespace {

using test::TempFolder;

// Each test works in a folder of its own and puts the current folder back afterwards.
class StateStoreTest : public ::testing::Test {
protected:
    // A failed ASSERT here makes gtest skip the test body, so no test reads or writes a state file
    // in the folder the process started in.
    void SetUp() override { ASSERT_TRUE(os::setCurrentFolder(m_folder.path())); }
    // Runs before the members are destroyed, so the process has already left m_folder when that
    // object goes.
    void TearDown() override { os::setCurrentFolder(m_previous); }

    void writeStateFile(std::string_view content) {
        test::writeNative(m_folder.native() / "ryxtx.ini", content);
    }
    std::string stateFile() const { return test::readNative(m_folder.native() / "ryxtx.ini"); }

    // Initialised while the fixture is constructed, before SetUp changes the current folder, so it
    // holds the folder to return to.
    text::Text m_previous = os::currentFolder();
    TempFolder m_folder;
    StateStore m_store;
};

const std::string fiveLines = "[jb]\r\npt=526\r\nnotes=0\r\n[wm]\r\nrun=notes\r\n";

// Only a line that starts with a bracket can open or end a section: neither notes=[x nor run=[jb]
// does. A file without the section is still a success with no keys, unlike a missing file.
TEST_F(StateStoreTest, ListsHandleKeysInFileOrder) {
    struct Case {
        const char* name;
        std::string content;
        text::TextList expected;
    };
    const Case cases[] = {
        {"five lines", fiveLines, {"pt", "notes"}},
        {"blank line before the next section",
         "[jb]\r\npt=526\r\nnotes=0\r\n\r\n[wm]\r\nrun=notes\r\n",
         {"pt", "notes"}},
        {"section last with final line break",
         "[wm]\r\nrun=pt\r\n[jb]\r\npt=1\r\nnotes=2\r\n",
         {"pt", "notes"}},
        {"section last without final line break",
         "[wm]\r\nrun=pt\r\n[jb]\r\npt=1\r\nnotes=2",
         {"pt", "notes"}},
        {"line without equals sign is no key", "[jb]\r\npt=1\r\njunk\r\n", {"pt"}},
        {"no section header", "[wm]\r\nrun=pt\r\n", {}},
        // Found as the profile functions find a value, so every listed key reads back.
        {"header without regard to case", "[JB]\r\npt=1\r\n", {"pt"}},
        {"a bracket in a value does not end the section", "[jb]\r\nnotes=[x\r\npt=1\r\n", {"notes", "pt"}},
        {"run target [jb] before the section",
         "[wm]\r\nrun=[jb]\r\n[jb]\r\npt=1\r\nnotes=2\r\n",
         {"pt", "notes"}},
        {"LF-only lines", "[jb]\npt=1\nnotes=2\n", {"pt", "notes"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeStateFile(c.content);
        // The entry already in the list has to survive, since listHandleKeys appends to what the
        // caller passes and does not clear it.
        text::TextList keys{"kept"};
        EXPECT_TRUE(m_store.listHandleKeys(keys));
        text::TextList expected{"kept"};
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        EXPECT_EQ(keys, expected);
    }
}

// What a damaged file lists is the profile functions' own affair on Windows.
TEST_F(StateStoreTest, ListingStopsAtAZeroByte) {
    if (test::runsUnderWine()) {
        GTEST_SKIP() << "Wine's profile functions read past a zero byte, as an empty key; the case needs "
                        "Linux or Windows";
    }
    // The zero is appended as a character because a string literal would end at it. The key notes
    // follows it directly and must not be listed.
    writeStateFile(std::string("[jb]\r\npt=1\r\n") + '\0' + "notes=2\r\n");
    text::TextList keys;
    EXPECT_TRUE(m_store.listHandleKeys(keys));
    EXPECT_EQ(keys, text::TextList{"pt"});
}

// The false result is what tells a missing file from one that merely has no keys; the list is the
// same in both cases.
TEST_F(StateStoreTest, ListingWithoutFileFailsAndLeavesListAlone) {
    text::TextList keys{"kept"};
    EXPECT_FALSE(m_store.listHandleKeys(keys));
    EXPECT_EQ(keys, text::TextList{"kept"});
}

TEST_F(StateStoreTest, ReadsHandlesAndRunRequest) {
    writeStateFile(fiveLines + "[jb]\r\nignored=7\r\n");
    // A stored 0 and a missing key both read as 0, so getHandle alone cannot tell whether notes is
    // registered.
    EXPECT_EQ(m_store.getHandle("pt"), 526);
    EXPECT_EQ(m_store.getHandle("notes"), 0);
    EXPECT_EQ(m_store.getHandle("missing"), 0);
    EXPECT_EQ(m_store.getRunTarget(), "notes");
    EXPECT_EQ(m_store.getWm("run"), "notes");
    // Names are matched as the profile functions match them, after leading blanks and controls.
    EXPECT_EQ(m_store.getHandle("PT"), 526);
    EXPECT_EQ(m_store.getWm(" \trun"), "notes");
    EXPECT_EQ(m_store.getProgramName(), "");
    EXPECT_EQ(m_store.getWm(""), "");
}

TEST_F(StateStoreTest, HandleValuesReadAsTheirLeadingNumber) {
    struct Case {
        const char* stored;
        std::int32_t expected;
    };
    // Reading stops at the first character that is no digit, so 12ab gives 12 and ab gives 0.
    // Leading blanks and a sign are accepted. The value 4294967295 is 2^32 - 1 and wraps to -1 in
    // 32 bits.
    const Case cases[] = {{"12ab", 12}, {"ab", 0}, {" -5", -5}, {"", 0}, {"+41", 41}, {"4294967295", -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        writeStateFile(std::string("[jb]\r\nk=") + c.stored + "\r\n");
        EXPECT_EQ(m_store.getHandle("k"), c.expected);
    }
}

TEST_F(StateStoreTest, MissingFileReadsEmpty) {
    EXPECT_EQ(m_store.getHandle("pt"), 0);
    EXPECT_EQ(m_store.getRunTarget(), "");
    // Reading must not create the file as a side effect.
    EXPECT_FALSE(os::fileExists(m_folder / "ryxtx.ini"));
}

// Sections appear in the order of their first write and keys in the order they were set. An empty
// value still leaves its line, extra=, in the file.
TEST_F(StateStoreTest, WritesCreateTheFileInProfileFormat) {
    m_store.setHandle("pt", -5);
    m_store.setRunTarget("pt");
    m_store.setProgramName("platform");
    m_store.setWm("extra", "");
    EXPECT_EQ(stateFile(), "[jb]\r\npt=-5\r\n[wm]\r\nrun=pt\r\nname=platform\r\nextra=\r\n");
    EXPECT_EQ(m_store.getHandle("pt"), -5);
    EXPECT_EQ(m_store.getRunTarget(), "pt");
    EXPECT_EQ(m_store.getProgramName(), "platform");
}

TEST_F(StateStoreTest, WritesLeaveOtherEntriesAlone) {
    if (test::runsUnderWine()) {
        GTEST_SKIP() << "Wine's profile functions write the file anew without its blank lines; the case "
                        "needs Linux or Windows";
    }
    // As an application writes it: its own handle in "jb", through the profile functions.
    writeStateFile("[jb]\r\npt=526\r\nnotes=0\r\n\r\n[wm]\r\nrun=notes\r\n");
    // The new value is longer than the 0 it replaces, so the text behind it has to move; the blank
    // line and the pt entry must come through unchanged.
    m_store.setHandle("notes", 8388609);
    m_store.setRunTarget("pt");
    EXPECT_EQ(stateFile(), "[jb]\r\npt=526\r\nnotes=8388609\r\n\r\n[wm]\r\nrun=pt\r\n");
}

// The first name is stored without a comma in front. Names are not checked for duplicates, so
// adding a again gives a,b,a.
TEST_F(StateStoreTest, AppendsAppNames) {
    m_store.appendAppName("a");
    EXPECT_EQ(m_store.getAppNames(), "a");
    m_store.appendAppName("b");
    m_store.appendAppName("a");
    EXPECT_EQ(m_store.getAppNames(), "a,b,a");
    EXPECT_EQ(stateFile(), "[app]\r\nan=a,b,a\r\n");
}

// An installed application runs in "<install>\app\<key>" and shares the launcher's state file; the
// launcher's folder is told by the updater "up.ryx" or the launcher's program "platform" in it.
TEST_F(StateStoreTest, ResolvesStateFileFromCurrentFolder) {
    // Two things must hold before the file two levels up is used: the parent folder is named app,
    // and up.ryx or platform lies two levels up. For apps\shop the updater does lie two levels up,
    // but the parent is apps, so the folder keeps its own file. For shop\app\notes with only
    // notes.ryx in shop, the name fits but the launcher is missing.
    struct Case {
        const char* name;
        const char* currentFolder;
        const char* launcherFile; // created before the call; nullptr for none
        const char* stateFolder;
    };
    const Case cases[] = {
        {"launcher folder", "shop", "shop\\up.ryx", "shop"},
        {"application, the updater two levels up", "shop\\app\\notes", "shop\\up.ryx", "shop"},
        {"application, the launcher two levels up", "shop\\app\\notes", "shop\\platform", "shop"},
        {"application folder with no launcher two levels up", "shop\\app\\notes", nullptr,
         "shop\\app\\notes"},
        {"another file two levels up", "shop\\app\\notes", "shop\\notes.ryx", "shop\\app\\notes"},
        {"launcher inside a folder named app", "home\\app\\qiwu", "home\\app\\qiwu\\up.ryx",
         "home\\app\\qiwu"},
        {"application of that launcher", "home\\app\\qiwu\\app\\notes", "home\\app\\qiwu\\up.ryx",
         "home\\app\\qiwu"},
        {"letter case does not count", "shop\\App\\notes", "shop\\up.ryx", "shop"},
        {"a folder named apps is no application folder", "apps\\shop", "up.ryx", "apps\\shop"},
        {"app deeper up is no application folder", "shop\\app\\notes\\data", "shop\\app\\up.ryx",
         "shop\\app\\notes\\data"},
        {"the app folder itself", "shop\\app", "up.ryx", "shop\\app"},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case in a tree of its own.
        const text::Text root = m_folder / std::to_string(++number);
        ASSERT_TRUE(os::createFolder(root));
        text::Text folder = root;
        for (const text::Text& piece : text::split(c.currentFolder, "\\")) {
            folder += "\\" + piece;
            ASSERT_TRUE(os::createFolder(folder));
        }
        if (c.launcherFile != nullptr) {
            // Written after the folders are made, since the file lies in the root or in one of
            // them.
            ASSERT_TRUE(os::writeFile(root + "\\" + c.launcherFile, "program"));
        }
        ASSERT_TRUE(os::setCurrentFolder(folder));
        const text::Text expected = root + "\\" + c.stateFolder + "\\ryxtx.ini";
        // The same store serves all cases, so a path remembered from an earlier case would fail
        // here. Both functions have to give the same answer.
        EXPECT_EQ(m_store.resolvePath(), expected);
        EXPECT_EQ(m_store.filePath(), expected);
    }
}

TEST_F(StateStoreTest, EachCallResolvesAgain) {
    const text::Text appFolder = m_folder / "app";
    const text::Text notesFolder = appFolder + "\\notes";
    ASSERT_TRUE(os::createFolder(appFolder));
    ASSERT_TRUE(os::createFolder(notesFolder));
    // Without this file the write from app\notes would go to a state file in that folder instead
    // of the one in m_folder.
    ASSERT_TRUE(os::writeFile(m_folder / "up.ryx", "updater"));

    // The current folder is still the one from SetUp, so this creates the file that the write from
    // app\notes has to find and extend.
    m_store.setRunTarget("pt");
    ASSERT_TRUE(os::setCurrentFolder(notesFolder));
    m_store.setHandle("notes", 77); // the launcher's file, two levels up
    ASSERT_TRUE(os::setCurrentFolder(appFolder));
    m_store.setRunTarget("other"); // a file of its own in "app"

    // Holds the first and second writes but not the third: the parent of app is the temporary
    // folder, so app does not count as an application's folder.
    EXPECT_EQ(stateFile(), "[wm]\r\nrun=pt\r\n[jb]\r\nnotes=77\r\n");
    EXPECT_EQ(test::readNative(m_folder.native() / "app" / "ryxtx.ini"), "[wm]\r\nrun=other\r\n");
}

} // namespace
} // namespace qiwu::state
