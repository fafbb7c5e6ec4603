/*
 * Runs the profile functions against a real INI file in a temporary folder. Tests plant raw bytes
 * with setContent or begin with no file, call the read, list and write functions through m_file,
 * then compare what reads back or the exact bytes on disk. The cases pin how names are matched,
 * where the text ends, which bytes a write may touch and what a failed call returns. The last test
 * forks writer processes that share the file with a reader in this one.
 */
#include "common/os/Profile.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace qiwu::os {
namespace {

namespace fs = std::filesystem;

class ProfileTest : public ::testing::Test {
protected:
    // Reads the bytes through the native path, not through the functions under test, so a fault
    // shared by their read and write cannot hide.
    std::string content() const { return test::readNative(m_temp.native() / "ryxtx.ini"); }
    void setContent(std::string_view bytes) const { test::writeNative(m_temp.native() / "ryxtx.ini", bytes); }
    // A set makes the comparison independent of the order in which the directory is listed.
    std::set<std::string> namesInFolder() const {
        std::set<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(m_temp.native())) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }

    test::TempFolder m_temp;
    // Built from m_temp, so it has to stay declared after it: members are initialised in the order
    // of their declaration.
    const text::Text m_file = m_temp / "ryxtx.ini";
};

TEST_F(ProfileTest, MissingFileReadsEmptyAndTheFirstWriteCreatesIt) {
    // A missing file is no error for a read; it gives the same empty text as a missing key.
    EXPECT_EQ(readProfileString(m_file, "wm", "run"), "");
    ASSERT_TRUE(writeProfileString(m_file, "wm", "run", "pt"));
    EXPECT_EQ(content(), "[wm]\r\nrun=pt\r\n");
    EXPECT_EQ(readProfileString(m_file, "wm", "run"), "pt");
    // Neither a lock file nor a temporary file is left beside the state file.
    EXPECT_EQ(namesInFolder(), std::set<std::string>{"ryxtx.ini"});
}

TEST_F(ProfileTest, NamesMatchWithoutRegardToCase) {
    setContent("[JB]\r\nPT=526\r\n");
    EXPECT_EQ(readProfileString(m_file, "jb", "pt"), "526");
    EXPECT_EQ(readProfileString(m_file, "Jb", "pT"), "526");
    ASSERT_TRUE(writeProfileString(m_file, "jb", "pt", "7"));
    EXPECT_EQ(readProfileString(m_file, "JB", "PT"), "7");
    // Lowering the content accepts either spelling of the names on disk. What counts is that one
    // section and one key remain, with 526 replaced by 7.
    EXPECT_EQ(text::lower(content()), "[jb]\r\npt=7\r\n") << "the line is replaced, not added";
}

TEST_F(ProfileTest, WriteLeavesEveryOtherLineAsItWas) {
    // The changed section stands in the middle, and the last line has no line break, so the exact
    // comparison also shows that a write does not add one.
    const std::string before = "; written by hand\r\n"
                               "[jb]\r\n"
                               "pt=526\r\n"
                               "\r\n"
                               "  notes = 12 \r\n"
                               "a line without equals\r\n"
                               "[wm]\r\n"
                               "run=notes\r\n"
                               "name=\xC6\xBD\xCC\xA8\r\n" // GBK value
                               "[app]\r\n"
                               "an=a,b";
    setContent(before);
    ASSERT_TRUE(writeProfileString(m_file, "wm", "run", "pt"));
    std::string expected = before;
    // 9 is the length of "run=notes". The search includes "run=", so it passes over the "notes"
    // key in [jb].
    expected.replace(expected.find("run=notes"), 9, "run=pt");
    EXPECT_EQ(content(), expected);
    // The line is "  notes = 12 ": blanks around both the name and the value are dropped on
    // reading, though the write left them in the file.
    EXPECT_EQ(readProfileString(m_file, "jb", "notes"), "12");
    EXPECT_EQ(readProfileString(m_file, "app", "an"), "a,b");
}

// Found by fuzzing: the section was appended after the zero byte, where no read looks, so the value
// written never read back.
TEST_F(ProfileTest, WriteGoesBeforeAZeroByteThatEndsTheReadText) {
    // The explicit length keeps the leading zero byte, at which a plain literal would end: 1 + 6
    // for the header line + 9 for the key line = 16.
    const std::string after("\0[jb]\r\nnotes=1\r\n", 16);
    setContent("[wm]\r\nrun=notes" + after);
    ASSERT_TRUE(writeProfileString(m_file, "jb", "pt", "526"));
    EXPECT_EQ(readProfileString(m_file, "jb", "pt"), "526");
    // The [jb] behind the zero byte does not count, so a new section is made. The text before it
    // had no line end and gets one first, or the header would run on from "run=notes".
    EXPECT_EQ(content(), "[wm]\r\nrun=notes\r\n[jb]\r\npt=526\r\n" + after);
}

// Another program may have written the file with bare LF line ends.
TEST_F(ProfileTest, ReadsAndWritesFilesWithBareLineFeeds) {
    const std::string before = "[jb]\npt=526\nnotes=0\n[wm]\nrun=notes\n";
    setContent(before);
    EXPECT_EQ(readProfileString(m_file, "jb", "pt"), "526");
    EXPECT_EQ(readProfileString(m_file, "jb", "notes"), "0");
    EXPECT_EQ(readProfileString(m_file, "wm", "run"), "notes");

    ASSERT_TRUE(writeProfileString(m_file, "wm", "run", "pt"));
    EXPECT_EQ(readProfileString(m_file, "wm", "run"), "pt");
    // The compared prefix stops right after the new value, so the test leaves open which line end
    // follows a replaced line.
    EXPECT_TRUE(content().starts_with("[jb]\npt=526\nnotes=0\n[wm]\nrun=pt")) << content();

    // This key is new and its section is not the last, so the line must go in before [wm];
    // otherwise it would belong to the wrong section.
    ASSERT_TRUE(writeProfileString(m_file, "jb", "shop", "9"));
    EXPECT_EQ(readProfileString(m_file, "jb", "shop"), "9");
    EXPECT_EQ(readProfileString(m_file, "jb", "pt"), "526");
    EXPECT_EQ(readProfileString(m_file, "wm", "run"), "pt");
}

// Listing and reading take the file by one rule, so a key is listed exactly when it reads back. The
// values here are never empty, so an empty read means the key was not found.
TEST_F(ProfileTest, ListedKeysAreExactlyTheKeysThatRead) {
    struct Case {
        const char* name;
        std::string content;
        // In file order and in the file's own spelling, as readProfileKeys returns them.
        text::TextList keys;
    };
    const Case cases[] = {
        {"zero byte line ends the text", std::string("[jb]\r\npt=1\r\n") + '\0' + "\r\nnotes=2\r\n", {"pt"}},
        {"zero byte inside a value ends the text",
         std::string("[jb]\r\npt=1") + '\0' + "\r\nnotes=2\r\n",
         {"pt"}},
        {"header and names without regard to case", "[JB]\r\nPT=1\r\nnotes=2\r\n", {"PT", "notes"}},
        {"blanks around names", "[ jb ]\r\n  pt = 1\r\n\tnotes\t=2\r\n", {"pt", "notes"}},
        {"a bracket in a value ends nothing", "[jb]\r\nnotes=[x\r\npt=1\r\n", {"notes", "pt"}},
        {"only the first section of the name",
         "[jb]\r\npt=1\r\n[wm]\r\nrun=x\r\n[jb]\r\nnotes=2\r\n",
         {"pt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setContent(c.content);
        EXPECT_EQ(readProfileKeys(m_file, "jb"), c.keys);
        for (const char* key : {"pt", "notes"}) {
            // The list keeps the spelling of the file, such as "PT", so it is lowered before it is
            // compared with the key asked for.
            const bool listed = std::any_of(c.keys.begin(), c.keys.end(),
                                            [&](const text::Text& k) { return text::lower(k) == key; });
            EXPECT_EQ(!readProfileString(m_file, "jb", key).empty(), listed) << key;
        }
    }
}

// As the profile functions do, both reads pass over leading blanks and control characters of the path,
// the section and the key.
TEST_F(ProfileTest, ReadsIgnoreLeadingControlsOfPathSectionAndKey) {
    setContent("[jb]\r\npt=526\r\n");
    const text::Text path = "\x01 " + m_file;
    EXPECT_EQ(readProfileString(path, "\t jb", " \x02pt"), "526");
    EXPECT_EQ(readProfileKeys(path, "\t jb"), text::TextList{"pt"});
    // Once the leading blanks are dropped nothing is left of this section name, and an empty name
    // finds nothing. The same holds for the key and the path below.
    EXPECT_EQ(readProfileString(m_file, " ", "pt"), "");
    EXPECT_EQ(readProfileString(m_file, "jb", "\t"), "");
    EXPECT_EQ(readProfileString(" ", "jb", "pt"), "");
    // A file that is not there gives no list at all, which a caller can tell apart from an empty
    // one.
    EXPECT_EQ(readProfileKeys(m_temp / "missing.ini", "jb"), std::nullopt);
}

// Found by fuzzing: the write kept the leading controls the reads drop, so "\bjb" wrote a section that
// no read of "\bjb" found.
TEST_F(ProfileTest, WriteIgnoresLeadingControlsOfSectionAndKeyAsTheReadsDo) {
    setContent("[jb]\r\npt=526\r\n");
    ASSERT_TRUE(writeProfileString(m_file, "\b\x01jb", "\t notes", "12"));
    EXPECT_EQ(readProfileString(m_file, "\b\x01jb", "\t notes"), "12");
    // The stripped name matches the existing [jb], so the key joins that section and is stored
    // without its tab and blank.
    EXPECT_EQ(content(), "[jb]\r\npt=526\r\nnotes=12\r\n");
}

TEST_F(ProfileTest, LongValuesAreCutOnRead) {
    // A value of exactly the limit still reads back whole; four characters more are cut off by the
    // read alone.
    const std::string longest(maxProfileValueLength, 'v');
    ASSERT_TRUE(writeProfileString(m_file, "app", "an", longest));
    EXPECT_EQ(readProfileString(m_file, "app", "an"), longest);

    ASSERT_TRUE(writeProfileString(m_file, "app", "an", longest + "wxyz"));
    EXPECT_EQ(readProfileString(m_file, "app", "an"), longest);
    EXPECT_NE(content().find(longest + "wxyz"), std::string::npos) << "the file keeps the whole value";
}

TEST_F(ProfileTest, WriteFailsWhereNoFileCanBe) {
    // The write does not create missing folders on the way to the file.
    EXPECT_FALSE(writeProfileString(m_temp / "missing\\ryxtx.ini", "wm", "run", "pt"));
    EXPECT_FALSE(fs::exists(m_temp.native() / "missing"));
    ASSERT_TRUE(fs::create_directory(m_temp.native() / "ryxtx.ini"));
    EXPECT_FALSE(writeProfileString(m_file, "wm", "run", "pt")) << "a folder of that name";
    EXPECT_EQ(readProfileString(m_file, "wm", "run"), "");
}

// Two processes write many keys at once while this one reads: the lock keeps every write, the atomic
// replacement keeps every read whole.
TEST_F(ProfileTest, ConcurrentWritersLoseNothing) {
    constexpr int writesPerProcess = 150;
    // Written before the fork, so every read in the loop below must find it, however far the
    // writers are.
    ASSERT_TRUE(writeProfileString(m_file, "fixed", "key", "value"));

    std::vector<pid_t> children;
    for (const char* prefix : {"a", "b"}) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int failures = 0;
            for (int i = 0; i < writesPerProcess; ++i) {
                if (!writeProfileString(m_file, "jb", prefix + std::to_string(i), std::to_string(i))) {
                    ++failures;
                }
            }
            // _exit ends the child here. Returning would take it through the fixture's teardown
            // and the remaining tests as a second copy of the test program.
            _exit(failures == 0 ? 0 : 1);
        }
        children.push_back(child);
    }

    int readsMissingTheValue = 0;
    int reads = 0;
    std::vector<int> exitCodes;
    // Each pass reads once and then polls the children, so the reads overlap the writes until both
    // writers have ended.
    for (std::vector<pid_t> running = children; !running.empty(); ++reads) {
        if (readProfileString(m_file, "fixed", "key") != "value") {
            ++readsMissingTheValue;
        }
        std::erase_if(running, [&exitCodes](pid_t child) {
            int status = 0;
            // With WNOHANG, waitpid returns 0 while the child still runs, and its pid once it has
            // ended.
            if (waitpid(child, &status, WNOHANG) != child) {
                return false;
            }
            // A child killed by a signal has no exit code; -1 makes it fail the comparison with
            // zeros.
            exitCodes.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
            return true;
        });
    }
    EXPECT_EQ(exitCodes, std::vector<int>(children.size(), 0)) << "a writer failed";
    EXPECT_EQ(readsMissingTheValue, 0) << "of " << reads << " reads";

    // The writers used separate prefixes, so all 300 keys must be there. A write based on an
    // outdated copy of the file would have dropped some of the other's.
    for (const char* prefix : {"a", "b"}) {
        for (int i = 0; i < writesPerProcess; ++i) {
            EXPECT_EQ(readProfileString(m_file, "jb", prefix + std::to_string(i)), std::to_string(i));
        }
    }
    EXPECT_EQ(namesInFolder(), std::set<std::string>{"ryxtx.ini"});
}

} // namespace
} // namespace qiwu::os
