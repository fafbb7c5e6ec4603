/*
 * Checks reading, listing and writing of ini text held in a string, with no file involved. Each
 * test runs one table through one function: iniValue for a value, iniKeys for the keys of a
 * section, iniWithValue for a changed copy of the text. Names match without regard to ASCII case,
 * the first matching section and key win, and a GBK double-byte character is taken as a unit. The
 * write test also reads values back, which ties the writer to the reader.
 */
#include "common/text/IniText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qiwu::text {
namespace {

// GBK bytes (CP936 chart): 0x81 0x41 and 0x81 0x61 are two different double-byte characters whose
// second bytes are "A" and "a"; 0x81 0x5D is one whose second byte is "]".

// The state file of the platform as the profile functions write it.
const std::string stateFile = "[jb]\r\npt=526\r\nnotes=0\r\n[wm]\r\nrun=notes\r\n";

struct ReadCase {
    const char* name;
    std::string ini;
    std::string section;
    std::string key;
    // Empty for a missing section or key as well as for an empty value; the function does not tell
    // them apart.
    std::string expected;
};

TEST(IniTextTest, Reads) {
    // The name in "[\x81]]" is the character 0x81 0x5D: its second byte looks like a bracket, so
    // the header closes at the bracket after it. Folding case inside 0x81 0x41 would turn it into
    // the different character 0x81 0x61, so second bytes are compared exactly.
    const std::vector<ReadCase> cases = {
        {"first section", stateFile, "jb", "pt", "526"},
        {"second key", stateFile, "jb", "notes", "0"},
        {"second section", stateFile, "wm", "run", "notes"},
        {"key of another section", stateFile, "jb", "run", ""},
        {"names without regard to case", stateFile, "JB", "Pt", "526"},
        {"missing section", stateFile, "app", "an", ""},
        {"missing key", stateFile, "wm", "name", ""},
        {"empty text", "", "jb", "pt", ""},
        {"blanks around names and value", "[ jb ]\r\n  pt =  526 \t\r\n", "jb", "pt", "526"},
        {"LF-only lines", "[jb]\npt=1\n[wm]\nrun=pt\n", "wm", "run", "pt"},
        {"mixed line ends", "[jb]\npt=1\r\n[wm]\r\nrun=pt\n", "jb", "pt", "1"},
        {"last line without a break", "[wm]\r\nrun=pt", "wm", "run", "pt"},
        {"value holding =", "[a]\r\nurl=x?a=b\r\n", "a", "url", "x?a=b"},
        {"empty value", "[a]\r\nk=\r\n", "a", "k", ""},
        {"first of two sections wins", "[a]\r\nk=1\r\n[A]\r\nk=2\r\n", "a", "k", "1"},
        {"first of two keys wins", "[a]\r\nk=1\r\nK=2\r\n", "a", "k", "1"},
        {"key before any section", "k=0\r\n[a]\r\nk=1\r\n", "a", "k", "1"},
        {"comment is not the key", "[a]\r\n;k=5\r\nk=6\r\n", "a", "k", "6"},
        {"header with a comment after it", "[a] ;x\r\nk=1\r\n", "a", "k", "1"},
        {"value of a key named like a section", "[a]\r\nb=1\r\n[b]\r\nk=2\r\n", "b", "k", "2"},
        {"double-byte name matches exactly",
         "[\x81"
         "A]\r\nk=1\r\n",
         "\x81"
         "A",
         "k", "1"},
        {"second bytes are not folded",
         "[\x81"
         "A]\r\nk=1\r\n",
         "\x81"
         "a",
         "k", ""},
        {"second byte ] inside the name", "[\x81]]\r\nk=1\r\n", "\x81]", "k", "1"},
        {"empty key", "[a]\r\n=1\r\n", "a", "", ""},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(iniValue(c.ini, c.section, c.key), c.expected);
    }
}

struct KeysCase {
    const char* name;
    std::string ini;
    std::string section;
    TextList expected;
};

TEST(IniTextTest, ListsKeys) {
    // A bracket counts as a header when it opens the line: "run=[jb]" is an entry, and the keys
    // come from the real [jb] line after it. PT after pt is the same key again and is left out,
    // and "=5" has no name to list.
    const std::vector<KeysCase> cases = {
        {"in file order", stateFile, "jb", {"pt", "notes"}},
        {"last section", stateFile, "wm", {"run"}},
        {"missing section", stateFile, "app", {}},
        {"empty text", "", "jb", {}},
        {"section without a header line", "run=[jb]\r\npt=1\r\n", "jb", {}},
        {"names without regard to case, blanks removed", "[ JB ]\r\n Pt = 1\r\n", "jb", {"Pt"}},
        {"a bracket inside a value does not end the section",
         "[jb]\r\nnotes=a[b\r\npt=[jb]\r\nx=1\r\n",
         "jb",
         {"notes", "pt", "x"}},
        {"a header inside a value is no header",
         "[wm]\r\nrun=[jb]\r\n[jb]\r\npt=1\r\nnotes=2\r\n",
         "jb",
         {"pt", "notes"}},
        {"blank lines and lines without = are no keys",
         "[jb]\r\npt=1\r\n\r\njunk\r\n=5\r\n[wm]\r\n",
         "jb",
         {"pt"}},
        {"each key once, the first spelling", "[jb]\r\npt=1\r\nPT=2\r\nnotes=3\r\n", "jb", {"pt", "notes"}},
        {"only the first section of the name", "[jb]\r\npt=1\r\n[wm]\r\n[jb]\r\nnotes=2\r\n", "jb", {"pt"}},
        {"LF-only lines, last without a break", "[jb]\npt=1\nnotes=2", "jb", {"pt", "notes"}},
        {"empty section name", stateFile, "", {}},
    };
    for (const KeysCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The order matters too: keys are compared with the list element by element, in the order
        // of the file.
        EXPECT_EQ(iniKeys(c.ini, c.section), c.expected);
    }
}

struct WriteCase {
    const char* name;
    std::string ini;
    std::string section;
    std::string key;
    std::string value;
    // The whole text after the write, so a change to any other line shows.
    std::string expected;
};

TEST(IniTextTest, Writes) {
    // A replaced line is rewritten whole but keeps the file's key spelling and its own line end: "
    // PT = 1 " becomes "PT=-5". A new key goes after the section's last line that is not blank, so
    // blank lines still part it from the next section. New lines end in CR LF even in LF-only
    // text, and a last line without a break gets one first.
    const std::vector<WriteCase> cases = {
        {"replaces in place", stateFile, "jb", "notes", "77",
         "[jb]\r\npt=526\r\nnotes=77\r\n[wm]\r\nrun=notes\r\n"},
        {"keeps the file's spelling and every other line",
         "; head\r\n\r\n[JB]\r\n  PT = 1 \r\n;x\r\n\r\nodd line\n[wm]\nrun=a\n", "jb", "pt", "-5",
         "; head\r\n\r\n[JB]\r\nPT=-5\r\n;x\r\n\r\nodd line\n[wm]\nrun=a\n"},
        {"replaced LF-only line keeps its LF", "[a]\nk=1\nz=2\n", "a", "K", "9", "[a]\nk=9\nz=2\n"},
        {"replaced last line without a break", "[a]\r\nk=1", "a", "k", "2", "[a]\r\nk=2"},
        {"empty value", "[a]\r\nk=1\r\n", "a", "k", "", "[a]\r\nk=\r\n"},
        {"key added before the next section", "[a]\r\nk=1\r\n[b]\r\nm=2\r\n", "a", "n", "3",
         "[a]\r\nk=1\r\nn=3\r\n[b]\r\nm=2\r\n"},
        {"key added after the last entry, blank lines stay", "[a]\r\nk=1\r\n\r\n[b]\r\nm=2\r\n", "a", "n",
         "3", "[a]\r\nk=1\r\nn=3\r\n\r\n[b]\r\nm=2\r\n"},
        {"key added after a comment ending the section", "[a]\r\nk=1\r\n;note\r\n[b]\r\n", "a", "n", "",
         "[a]\r\nk=1\r\n;note\r\nn=\r\n[b]\r\n"},
        {"key added to an empty section", "[a]\r\n[b]\r\n", "a", "k", "v", "[a]\r\nk=v\r\n[b]\r\n"},
        {"key added to the last section", stateFile, "wm", "name", "platform",
         stateFile + "name=platform\r\n"},
        {"key added after a last line without a break", "[a]\r\nk=1", "a", "n", "2", "[a]\r\nk=1\r\nn=2\r\n"},
        {"key added in LF-only text", "[a]\nk=1\n", "a", "n", "2", "[a]\nk=1\nn=2\r\n"},
        {"same key in a later section untouched", "[a]\r\nx=1\r\n[b]\r\nk=1\r\n", "a", "k", "2",
         "[a]\r\nx=1\r\nk=2\r\n[b]\r\nk=1\r\n"},
        {"first of two sections", "[a]\r\nk=1\r\n[a]\r\nk=2\r\n", "A", "k", "3",
         "[a]\r\nk=3\r\n[a]\r\nk=2\r\n"},
        {"section appended", stateFile, "app", "an", "a", stateFile + "[app]\r\nan=a\r\n"},
        {"section appended after a last line without a break", "[a]\r\nk=1", "b", "k", "v",
         "[a]\r\nk=1\r\n[b]\r\nk=v\r\n"},
        {"section appended after an LF", "[a]\nk=1\n", "b", "k", "v", "[a]\nk=1\n[b]\r\nk=v\r\n"},
        {"section created in an empty text", "", "jb", "pt", "526", "[jb]\r\npt=526\r\n"},
        {"double-byte name with second byte ]", "[\x81]]\r\nk=1\r\n", "\x81]", "k", "2",
         "[\x81]]\r\nk=2\r\n"},
        {"different double-byte name appended",
         "[\x81"
         "A]\r\nk=1\r\n",
         "\x81"
         "a",
         "k", "2",
         "[\x81"
         "A]\r\nk=1\r\n[\x81"
         "a]\r\nk=2\r\n"},
        {"empty key changes nothing", stateFile, "jb", "", "1", stateFile},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string written = iniWithValue(c.ini, c.section, c.key, c.value);
        EXPECT_EQ(written, c.expected);
        // An empty key is not stored: writing it returns the text as it was, and reading it gives
        // an empty value, not the "1" passed in.
        if (!c.key.empty()) {
            // Reading trims the blanks around a value, as the "526" case in the read test shows,
            // so a new case here needs a value without them.
            EXPECT_EQ(iniValue(written, c.section, c.key), c.value);
        }
    }
}

} // namespace
} // namespace qiwu::text
