/*
 * Checks the byte-string helpers for GBK text: searching, cutting, splitting, trimming, replacing,
 * reading numbers and taking paths apart. Positions are bytes counted from 1, and -1 means not
 * found. The recurring question is whether a function walks by characters, so that a second byte
 * equal to an ASCII character is stepped over, or compares plain bytes; find, split and the path
 * functions walk, while findLast, splitBytes and replaceAll do not. Tables of named cases give the
 * edges, and find is also compared with a slow reference on random text.
 */
#include "common/text/TextOps.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace qiwu::text {
namespace {

// GBK bytes used below (CP936 chart): 0xB0 0xA1 is 啊, 0xD6 0xD0 is 中, 0xA1 0xA1 the full-width space.
// 0x81 0x62, 0x81 0x41 and 0x81 0x7C are double-byte characters whose second byte is "b", "A" and "|".
// Hex escapes are closed by splitting the literal ("\x81" "b"), or "b" would join the escape.

std::string repeat(const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) {
        text += piece;
    }
    return text;
}

struct FindCase {
    const char* name;
    std::string text;
    std::string target;
    // Below 1 counts as 1; past the last byte nothing is found, not even an empty target.
    int start;
    Case mode;
    int expected;
};

TEST(TextOpsTest, Find) {
    // Whether a high byte is a first or a second byte depends on the run before it. 70 high bytes
    // make 35 characters, so the "b" at 71 is free; with one more in front, the last high byte is
    // left over and takes "b" as its second byte, and the search finds nothing.
    const std::vector<FindCase> cases = {
        {"first occurrence, 1-based", "abcabc", "c", 1, Case::Sensitive, 3},
        {"from a later start", "abcabc", "c", 4, Case::Sensitive, 6},
        {"start exactly on the match", "abcabc", "abc", 4, Case::Sensitive, 4},
        {"start 0 counts as 1", "abcabc", "a", 0, Case::Sensitive, 1},
        {"negative start counts as 1", "abcabc", "b", -7, Case::Sensitive, 2},
        {"start past the end", "abc", "c", 4, Case::Sensitive, -1},
        {"not found", "abc", "d", 1, Case::Sensitive, -1},
        {"target longer than the rest", "abc", "bcd", 1, Case::Sensitive, -1},
        {"partial match at the end", "abcab", "abc", 2, Case::Sensitive, -1},
        {"empty text", "", "a", 1, Case::Sensitive, -1},
        {"empty target yields 1", "abc", "", 1, Case::Sensitive, 1},
        {"empty target yields 1 from a later start", "abc", "", 3, Case::Sensitive, 1},
        {"empty target past the end", "abc", "", 4, Case::Sensitive, -1},
        {"empty target in empty text", "", "", 1, Case::Sensitive, -1},
        {"case counts", "Hello World", "world", 1, Case::Sensitive, -1},
        {"second byte equal to the target is stepped over",
         "\x81"
         "b"
         "b",
         "b", 1, Case::Sensitive, 3},
        {"second byte only",
         "\x81"
         "b",
         "b", 1, Case::Sensitive, -1},
        {"double-byte target",
         "a\xD6\xD0"
         "b",
         "\xD6\xD0", 1, Case::Sensitive, 2},
        {"target straddling two characters", "\xD6\xD0\xD0\xD6", "\xD0\xD0", 1, Case::Sensitive, -1},
        {"long run of double-byte characters", "\xB0\xA1\xB0\xA1\xB0\xA1", "\xA1\xB0", 1, Case::Sensitive,
         -1},
        {"double-byte target from a later start", "\xB0\xA1\xB0\xA1\xB0\xA1", "\xB0\xA1", 3, Case::Sensitive,
         3},
        {"second byte run then a real match",
         "\x81"
         "b"
         "\x81"
         "b"
         "xb",
         "b", 1, Case::Sensitive, 6},
        {"after an even run of 70 high bytes", repeat("\xB0\xA1", 35) + "b", "b", 1, Case::Sensitive, 71},
        {"after an odd run of 71 high bytes", "\x81" + repeat("\xB0\xA1", 35) + "b", "b", 1, Case::Sensitive,
         -1},
        {"ignore case", "Hello World", "WORLD", 1, Case::Ignore, 7},
        {"ignore case, first byte not a letter", "x-Ab", "-aB", 1, Case::Ignore, 2},
        {"ignore case keeps non-letters exact", "a[b", "A{B", 1, Case::Ignore, -1},
        {"ignore case leaves second bytes exact",
         "\x81"
         "A",
         "\x81"
         "a",
         1, Case::Ignore, -1},
        {"ignore case, double-byte character equal",
         "x\x81"
         "A",
         "\x81"
         "A",
         1, Case::Ignore, 2},
        {"ignore case steps over second bytes",
         "\x81"
         "A"
         "a",
         "A", 1, Case::Ignore, 3},
    };
    for (const FindCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(find(c.text, c.target, c.start, c.mode), c.expected);
    }
}

// The plain definition of find, one character at a time from start, to check the fast scan against.
int findByCharacters(const std::string& text, const std::string& target, int start, Case mode) {
    auto sameByte = [mode](char a, char b) {
        auto fold = [](char byte) {
            // ASCII letters lie 32 apart, "A" at 65 and "a" at 97. Doing it by hand keeps the
            // result free of the locale.
            return (byte >= 'A' && byte <= 'Z') ? static_cast<char>(byte + 32) : byte;
        };
        return mode == Case::Sensitive ? a == b : fold(a) == fold(b);
    };
    std::size_t i = start < 1 ? 0 : static_cast<std::size_t>(start - 1);
    if (target.empty()) {
        return i < text.size() ? 1 : -1;
    }
    // The sum on the left avoids text.size() - target.size(), which would wrap round for a target
    // longer than the text. A lead byte moves the scan by two, except as the last byte, where no
    // second byte follows.
    for (; i + target.size() <= text.size(); i += (isLeadByte(text[i]) && i + 1 < text.size()) ? 2 : 1) {
        bool same = true;
        for (std::size_t j = 0; j < target.size() && same; ++j) {
            // A double-byte character is compared exactly in both modes, since folding its second
            // byte would make it a different character.
            if (isLeadByte(text[i + j])) {
                // A target that ends on a lead byte matches on that byte alone. Otherwise text[i +
                // j + 1] is in range, as j + 1 is below target.size() and the whole target fits
                // from i.
                same =
                    text[i + j] == target[j] && (j + 1 == target.size() || text[i + j + 1] == target[j + 1]);
                // With the loop's own step this passes both bytes of the character.
                ++j;
            } else {
                same = sameByte(text[i + j], target[j]);
            }
        }
        if (same) {
            return static_cast<int>(i + 1);
        }
    }
    return -1;
}

TEST(TextOpsTest, FindAgreesWithTheCharacterByCharacterDefinition) {
    // Few distinct bytes, so that matches and second-byte hits are frequent; the second alphabet, mostly
    // high bytes, gives runs long enough for the scan's word-at-a-time counting.
    // 0x80 and 0xFF are high bytes that begin no double-byte character, so they break a run.
    const std::string alphabets[] = {"aAb|\x81\xA1\xB0\x80\xFF",
                                     "\x81\xA1\xB0\xB0\xA1\xD6\xD0\x81\xA1\xB0\xFE\x80\xFF"
                                     "b"};
    // The fixed seed, with plain remainders and no library distribution, gives the same texts on
    // each run, so a failure can be repeated.
    std::mt19937 random(20240501);
    auto randomText = [&](const std::string& alphabet, std::size_t maxLength) {
        std::string text(random() % (maxLength + 1), ' ');
        for (char& byte : text) {
            byte = alphabet[random() % alphabet.size()];
        }
        return text;
    };
    for (int round = 0; round < 40000; ++round) {
        // Rounds 0 and 1 of each four use the short mixed alphabet, 2 and 3 the long high-byte
        // one; as the mode changes with every round, both alphabets meet both modes.
        const std::string& alphabet = alphabets[round % 4 < 2 ? 0 : 1];
        const std::string text = randomText(alphabet, round % 4 < 2 ? 24 : 120);
        const std::string target = randomText(alphabet, 3);
        // Runs from -2 to text.size() + 1, which takes in starts below 1 and the first one past
        // the end.
        const int start = static_cast<int>(random() % (text.size() + 4)) - 2;
        const Case mode = round % 2 == 0 ? Case::Sensitive : Case::Ignore;
        ASSERT_EQ(find(text, target, start, mode), findByCharacters(text, target, start, mode))
            << "text of " << text.size() << " bytes, target of " << target.size() << ", start " << start;
    }
}

TEST(TextOpsTest, FindLastMatchesExactBytesAnywhere) {
    EXPECT_EQ(findLast("a.b.ryx", "."), 4);
    // Occurrences may overlap: "aa" stands at 1 and at 2, and the later one counts.
    EXPECT_EQ(findLast("aaa", "aa"), 2);
    EXPECT_EQ(findLast("abc", "x"), -1);
    EXPECT_EQ(findLast("\x81"
                       "b",
                       "b"),
              2); // unlike find, the second byte counts
    // Here an empty target is not found, where find gives 1.
    EXPECT_EQ(findLast("abc", ""), -1);
    EXPECT_EQ(findLast("", "a"), -1);
}

struct TextCase {
    const char* name;
    // Computed while the table is built, so the calls have all run before expectAll compares the
    // first pair; a crash in one is not traced to its name.
    std::string actual;
    std::string expected;
};

void expectAll(const std::vector<TextCase>& cases) {
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.actual, c.expected);
    }
}

TEST(TextOpsTest, Slices) {
    // For left and right, a count beyond the text gives what there is and a count of 0 or less
    // gives nothing. middle starts at byte 1, and position 0 gives an empty result where find
    // would take it as 1.
    expectAll({
        {"left", left("abcdef", 2), "ab"},
        {"left beyond the length", left("abc", 9), "abc"},
        {"left of 0", left("abc", 0), ""},
        {"left negative", left("abc", -1), ""},
        {"right", right("abcdef", 2), "ef"},
        {"right beyond the length", right("abc", 9), "abc"},
        {"right of 0", right("abc", 0), ""},
        {"right negative", right("abc", -3), ""},
        {"middle", middle("abcdef", 2, 3), "bcd"},
        {"middle fewer at the end", middle("abcdef", 5, 9), "ef"},
        {"middle at the last byte", middle("abcdef", 6, 1), "f"},
        {"middle past the end", middle("abc", 4, 1), ""},
        {"middle at position 0", middle("abc", 0, 2), ""},
        {"middle of 0 bytes", middle("abc", 1, 0), ""},
        {"bytes with zeros", left(std::string("a\0b", 3), 3), std::string("a\0b", 3)},
    });
}

// GBK lead bytes run from 0x81 to 0xFE. The code page reads a lone 0x80 as a character of its own (the
// euro sign in CP936), and 0xFF begins nothing; the byte after either begins a character.
TEST(TextOpsTest, LeadBytesAre0x81To0xFE) {
    // Both sides of each limit. Values from 0x80 up are negative where char is signed, so a plain
    // comparison with 0x81 would fail.
    EXPECT_FALSE(isLeadByte('\x7F'));
    EXPECT_FALSE(isLeadByte('\x80'));
    EXPECT_TRUE(isLeadByte('\x81'));
    EXPECT_TRUE(isLeadByte('\xFE'));
    EXPECT_FALSE(isLeadByte('\xFF'));
    // 20 characters fill 40 bytes, 0x80 is byte 41 and the bar is byte 42. Taken as a lead byte,
    // 0x80 would swallow the bar and the result would be -1. 0xFF at the front would likewise
    // shift the pairs by one.
    expectAll({
        {"find after 0x80",
         std::to_string(find("\x80"
                             "b",
                             "b")),
         "2"},
        {"find after 0xFF",
         std::to_string(find("\xFF"
                             "b",
                             "b")),
         "2"},
        {"find after 0x80 inside a long run", std::to_string(find(repeat("\xB0\xA1", 20) + "\x80|", "|")),
         "42"},
        {"find after 0xFF at the end of a long run",
         std::to_string(find("\xFF" + repeat("\xB0\xA1", 20) + "|", "|")), "42"},
        {"0x80 as a second byte", std::to_string(find("\x81\x80|", "|")), "3"},
        {"lower after 0x80",
         lower("\x80"
               "A"),
         "\x80"
         "a"},
        {"trim after 0xFF", trim("\xFF "), "\xFF"},
        {"stem after a folder ending in 0x80", fileStem("D:\\x\x80\\notes.ryx", Stem::Cut), "notes"},
        {"stem after a folder ending in 0xFF", fileStem("D:\\x\xFF\\notes.ryx", Stem::Whole), "notes.ryx"},
    });
    EXPECT_EQ(split("a\x80|b", "|"), (TextList{"a\x80", "b"}));
}

struct SplitCase {
    const char* name;
    std::string text;
    std::string sep;
    TextList expected;
};

TEST(TextOpsTest, Split) {
    // Each separator closes a piece, and what follows the last one counts only when it is not
    // empty: "a|b|" gives two pieces and "||" two empty ones. The search goes on after the
    // separator found, so "a---b" cut at "--" leaves "-b". An empty separator leaves the text
    // whole.
    const std::vector<SplitCase> cases = {
        {"plain", "a|b|c", "|", {"a", "b", "c"}},
        {"adjacent separators", "a||b", "|", {"a", "", "b"}},
        {"trailing separator adds nothing", "a|b|", "|", {"a", "b"}},
        {"leading separator", "|a", "|", {"", "a"}},
        {"separator alone", "|", "|", {""}},
        {"two separators alone", "||", "|", {"", ""}},
        {"empty text", "", "|", {}},
        {"no separator", "abc", "|", {"abc"}},
        {"longer separator", "x\r\ny\r\n", "\r\n", {"x", "y"}},
        {"separators without overlap", "a---b", "--", {"a", "-b"}},
        {"second byte equal to the separator",
         "\x81|"
         "|b",
         "|",
         {"\x81|", "b"}},
        {"double-byte separator",
         "a\xD6\xD0"
         "b",
         "\xD6\xD0",
         {"a", "b"}},
        {"empty separator", "a|b", "", {"a|b"}},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(split(c.text, c.sep), c.expected);
    }
}

TEST(TextOpsTest, SplitBytes) {
    // Here 0x81 and the bar are two separate bytes, so the bar separates where split would step
    // over it. Zero bytes are data like others, which is why those strings are given their
    // lengths.
    const std::vector<SplitCase> cases = {
        {"separator alone", "|", "|", {""}},
        {"trailing separator adds nothing", "a|b|", "|", {"a", "b"}},
        {"adjacent separators", "a||b", "|", {"a", "", "b"}},
        {"no bytes", "", "|", {}},
        {"second byte counts",
         "\x81|"
         "b",
         "|",
         {"\x81", "b"}},
        {"zero bytes", std::string("a\0\0b", 4), std::string("\0", 1), {"a", "", "b"}},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(splitBytes(c.text, c.sep), c.expected);
    }
}

TEST(TextOpsTest, Spaces) {
    // The end of a text cannot be judged from its last bytes alone. In 0xB0 0xA1 0xA1 the last two
    // look like a full-width space, but the first 0xA1 belongs to 0xB0, so nothing is trimmed;
    // with one more 0xA1 the last two are a space and go.
    expectAll({
        {"trim half-width", trim("  a b  "), "a b"},
        {"trim full-width",
         trim("\xA1\xA1"
              "a\xA1\xA1"),
         "a"},
        {"trim mixed", trim(" \xA1\xA1 a \xA1\xA1 "), "a"},
        {"trim leaves tab and CR LF", trim("\tab\r\n"), "\tab\r\n"},
        {"trim of spaces only", trim(" \xA1\xA1 "), ""},
        {"trim leaves a lone 0xA1 after a character", trim("\xB0\xA1\xA1"), "\xB0\xA1\xA1"},
        {"trim after a character", trim("\xB0\xA1\xA1\xA1"), "\xB0\xA1"},
        {"trim keeps inner spaces",
         trim("\xA1\xA1"
              "a\xA1\xA1"
              "b"),
         "a\xA1\xA1"
         "b"},
        {"remove all",
         removeAllSpaces(" a\xA1\xA1"
                         "b c "),
         "abc"},
        {"remove all by characters",
         removeAllSpaces("\xB0\xA1\xA1"
                         "x"),
         "\xB0\xA1\xA1"
         "x"},
        {"remove all keeps tabs", removeAllSpaces("a\tb"), "a\tb"},
    });
}

TEST(TextOpsTest, LowerAndReplace) {
    // lower steps over second bytes, whereas replaceAll works on exact bytes and does change the
    // "b" after 0x81. Text put in is not searched again: "a-a" with "aa" for "a" gives "aa-aa" and
    // ends, and "aaa" with "b" for "aa" gives "ba".
    expectAll({
        {"lower ASCII", lower("AbC-Z@["), "abc-z@["},
        {"lower leaves double-byte characters",
         lower("A\x81"
               "AZ\xD6\xD0"),
         "a\x81"
         "Az\xD6\xD0"},
        {"replace", replaceAll("a.b.c", ".", "\\"), "a\\b\\c"},
        {"replace without overlap", replaceAll("aaa", "aa", "b"), "ba"},
        {"replace with a longer text holding the old", replaceAll("a-a", "a", "aa"), "aa-aa"},
        {"replace by nothing", replaceAll("a..b", ".", ""), "ab"},
        {"replace of an empty text", replaceAll("abc", "", "x"), "abc"},
        {"replace exact bytes",
         replaceAll("\x81"
                    "b",
                    "b", "c"),
         "\x81"
         "c"},
    });
}

TEST(TextOpsTest, ToInteger) {
    struct Case {
        const char* name;
        std::string text;
        std::int64_t expected;
    };
    constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
    // Reading takes leading blanks, one sign and then digits, and stops at the first other byte,
    // so "--5" and "- 5" have no digits and give 0. Numbers beyond either limit are held at it;
    // the negative side reaches one further, so -9223372036854775808 is still exact.
    const std::vector<Case> cases = {
        {"digits then letters", "12ab", 12},
        {"no digits", "ab", 0},
        {"blank and minus", " -5", -5},
        {"plus", "+7", 7},
        {"tab before", "\t42", 42},
        {"two signs", "--5", 0},
        {"blank after the sign", "- 5", 0},
        {"empty", "", 0},
        {"leading zeros", "007", 7},
        {"largest", "9223372036854775807", max},
        {"one beyond the largest", "9223372036854775808", max},
        {"far beyond", "123456789012345678901234567890", max},
        {"smallest", "-9223372036854775808", min},
        {"one below the smallest", "-9223372036854775809", min},
        {"a window handle", "526", 526},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(toInteger(c.text), c.expected);
    }
}

TEST(TextOpsTest, AsTextStopsAtTheFirstZero) {
    // The literal is split so that the zero and the "2" do not join into one octal escape, and the
    // length 3 carries the bytes past the zero into the string.
    EXPECT_EQ(asText(std::string("1\0"
                                 "2",
                                 3)),
              "1");
    EXPECT_EQ(asText("12"), "12");
    EXPECT_EQ(asText(std::string("\0", 1)), "");
}

TEST(TextOpsTest, Markers) {
    // The end marker is looked for behind the start marker, so in "[/v]a[v]b[/v]" the first one is
    // passed over. Occurrence::Last also walks by characters, unlike findLast: in "xby" followed
    // by 0x81 "b" the last real "b" is byte 2. An empty result can mean a missing marker or
    // nothing beside it.
    expectAll({
        {"block", blockBetween("x[v]1.0[/v]", "[v]", "[/v]"), "1.0"},
        {"block, case counts", blockBetween("x[v]1.0[/v]", "[V]", "[/v]"), ""},
        {"block, empty", blockBetween("x[v][/v]", "[v]", "[/v]"), ""},
        {"block, end marker missing", blockBetween("x[v]1.0", "[v]", "[/v]"), ""},
        {"block, start marker missing", blockBetween("1.0[/v]", "[v]", "[/v]"), ""},
        {"block, end before start skipped", blockBetween("[/v]a[v]b[/v]", "[v]", "[/v]"), "b"},
        {"block, first block only", blockBetween("[v]1[/v][v]2[/v]", "[v]", "[/v]"), "1"},
        {"after last", textAfterMarker("a.b.ryx", ".", Occurrence::Last), "ryx"},
        {"after first", textAfterMarker("a.b.ryx", ".", Occurrence::First), "b.ryx"},
        {"before last", textBeforeMarker("a.b.ryx", ".", Occurrence::Last), "a.b"},
        {"before first", textBeforeMarker("a.b.ryx", ".", Occurrence::First), "a"},
        {"after, missing", textAfterMarker("abc", ".", Occurrence::Last), ""},
        {"before, missing", textBeforeMarker("abc", ".", Occurrence::First), ""},
        {"after, marker at the end", textAfterMarker("abc.", ".", Occurrence::Last), ""},
        {"after first, second byte stepped over",
         textAfterMarker("\x81"
                         "bxby",
                         "b", Occurrence::First),
         "y"},
        {"after last, second byte stepped over",
         textAfterMarker("xby\x81"
                         "b",
                         "b", Occurrence::Last),
         "y\x81"
         "b"},
        {"before last, second byte only",
         textBeforeMarker("\x81"
                          "b",
                          "b", Occurrence::Last),
         ""},
        {"last of overlapping occurrences", textBeforeMarker("aaa", "aa", Occurrence::Last), "a"},
        {"empty marker", textAfterMarker("abc", "", Occurrence::First), ""},
    });
}

TEST(TextOpsTest, Paths) {
    // normalisePath turns slashes into backslashes, joins pairs in a single pass and then drops
    // one trailing backslash: "C:/a//b/" becomes "C:\a\\b\", then "C:\a\b\", then "C:\a\b". Three
    // in a row become two, as the pair gives one and the third stays. Without a separator
    // parentFolder returns the path itself and folderOf an empty text. Stem::Cut ends at the first
    // dot, and gives nothing when there is none.
    expectAll({
        {"normalise", normalisePath("C:/a//b/"), "C:\\a\\b"},
        {"normalise three backslashes to two", normalisePath("a\\\\\\b"), "a\\\\b"},
        {"normalise four backslashes to two", normalisePath("a\\\\\\\\b"), "a\\\\b"},
        {"normalise drops one trailing backslash", normalisePath("C:\\"), "C:"},
        {"normalise of a pair at the end", normalisePath("a\\\\"), "a"},
        {"normalise of nothing", normalisePath(""), ""},
        {"normalise of a slash and a backslash", normalisePath("a/\\b"), "a\\b"},
        {"parent", parentFolder("C:\\a\\b"), "C:\\a"},
        {"parent with slashes", parentFolder("C:/a/b"), "C:\\a"},
        {"parent without separator", parentFolder("C:"), "C:"},
        {"parent of a folder path", parentFolder("C:\\a\\"), "C:\\a"},
        {"folder", folderOf("C:\\a\\b.ryx"), "C:\\a"},
        {"folder normalises first", folderOf("C:/a//b/"), "C:\\a"},
        {"folder without separator", folderOf("C:"), ""},
        {"stem cut", fileStem("D:\\app\\notes\\notes.beta.ryx", Stem::Cut), "notes"},
        {"stem whole", fileStem("D:\\app\\notes\\notes.beta.ryx", Stem::Whole), "notes.beta.ryx"},
        {"stem with slashes and a trailing one", fileStem("D:/app//notes/", Stem::Whole), "notes"},
        {"stem of a bare name", fileStem("up.ryx", Stem::Cut), "up"},
        {"stem cut without a dot", fileStem("D:\\app\\notes", Stem::Cut), ""},
        {"stem of nothing", fileStem("", Stem::Whole), ""},
        {"stem of a Chinese name", fileStem("D:\\app\\\xD6\xD0.ryx", Stem::Cut), "\xD6\xD0"},
    });
}

// 0x95 0x5C is one GBK character whose second byte is a backslash (118 such characters exist); it
// separates nothing.
TEST(TextOpsTest, PathsStepOverCharactersEndingInABackslashByte) {
    // Judged by bytes, the final 0x5C of a path ending in this character would be dropped as a
    // trailing separator, leaving a lone 0x95. In the case with a pair after it, three 0x5C stand
    // in a row: the first belongs to 0x95 and the other two join into one.
    expectAll({
        {"parent of a folder whose name ends in one", parentFolder("C:\\a\\\x95\x5C"), "C:\\a"},
        {"parent of a file in that folder", parentFolder("C:/a/\x95\x5C/b"), "C:\\a\\\x95\x5C"},
        {"parent of the character alone", parentFolder("\x95\x5C"), "\x95\x5C"},
        {"folder of a folder whose name ends in one", folderOf("C:\\a\\\x95\x5C"), "C:\\a"},
        {"folder of the character alone", folderOf("\x95\x5C"), ""},
        {"normalise keeps the character at the end", normalisePath("C:\\a\\\x95\x5C"), "C:\\a\\\x95\x5C"},
        {"normalise keeps the separator after it", normalisePath("C:\\\x95\x5C\\b"), "C:\\\x95\x5C\\b"},
        {"normalise joins a pair after it", normalisePath("C:\\\x95\x5C\\\\b\\"), "C:\\\x95\x5C\\b"},
        {"stem after a folder whose name ends in one", fileStem("C:\\\x95\x5C\\b.txt", Stem::Cut), "b"},
        {"stem of that folder", fileStem("C:\\\x95\x5C\\", Stem::Whole), "\x95\x5C"},
    });
}

} // namespace
} // namespace qiwu::text
