#include "common/protocol/UpdateManifest.h"

#include "tests/support/Printing.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace qiwu::protocol {

void PrintTo(const ManifestEntry& entry, std::ostream* os) {
    test::printEscapedFields({entry.fileName, entry.shortMd5, entry.downloadUrl}, os);
}

void PrintTo(const UpdateManifest& manifest, std::ostream* os) {
    *os << "{version ";
    test::printEscaped(manifest.versionText, os);
    *os << ", message ";
    test::printEscaped(manifest.messageText, os);
    *os << ", entries [";
    for (const ManifestEntry& entry : manifest.entries) {
        PrintTo(entry, os);
        *os << ' ';
    }
    *os << "]}";
}

namespace {

using namespace std::string_literals;

struct TextCase {
    const char* name;
    std::string input;
    std::string expected;
};

const TextCase cleanBlockCases[] = {
    {"Empty", "", ""},
    {"Plain", "1.0", "1.0"},
    {"CrLfPairsGoEverywhere", "\r\n1.0\r\nbeta\r\n", "1.0beta"},
    {"TabsGoEverywhere", "\t1.0\tbeta\t", "1.0beta"},
    {"SpacesInsideStay", "new version", "new version"},
    {"HalfAndFullWidthSpacesTrimmed", " \xA1\xA1 1.0 \xA1\xA1", "1.0"},
    {"TrimComesAfterTabRemoval", "\t 1.0 \t", "1.0"},
    {"LoneCrAndLfStayAtTheEnds", "\r1.0\n", "\r1.0\n"},
    {"PairsFoundLeftToRight", "\r\r\n\n", "\r\n"},
    // The tab goes only after the CR LF pairs are gone, so removing it joins a new pair that stays.
    {"PairJoinedByTabRemovalStays", "a\r\t\nb", "a\r\nb"},
    {"DoubleByteCharactersKept", "\xB0\xE6\xB1\xBE 2", "\xB0\xE6\xB1\xBE 2"},
};

class CleanBlockTest : public testing::TestWithParam<TextCase> {};

TEST_P(CleanBlockTest, Cleans) {
    const TextCase& c = GetParam();
    EXPECT_EQ(cleanBlock(c.input), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, CleanBlockTest, testing::ValuesIn(cleanBlockCases),
                         [](const testing::TestParamInfo<TextCase>& info) { return info.param.name; });

struct KeywordCase {
    const char* name;
    std::string fileName;
    bool expected;
};

const KeywordCase keywordCases[] = {
    {"Lower", "pt", true},
    {"Upper", "PT", true},
    {"Mixed", "pT", true},
    {"BlanksTabsAndCase", " PT \t", true},
    {"CrLfAround", "\r\npt\r\n", true},
    {"CrLfInside", "p\r\nt", true},
    {"FullWidthSpace", "\xA1\xA1pt", true},
    {"SpaceInside", "p t", false},
    {"LoneLf", "pt\n", false},
    {"Longer", "pt.exe", false},
    {"PathToPt", "bin\\pt", false},
    {"Empty", "", false},
};

class ProgramKeywordTest : public testing::TestWithParam<KeywordCase> {};

TEST_P(ProgramKeywordTest, Recognises) {
    const KeywordCase& c = GetParam();
    EXPECT_EQ(isProgramKeyword(c.fileName), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ProgramKeywordTest, testing::ValuesIn(keywordCases),
                         [](const testing::TestParamInfo<KeywordCase>& info) { return info.param.name; });

struct ManifestCase {
    const char* name;
    std::string input;
    UpdateManifest expected;
};

UpdateManifest entriesOnly(std::vector<ManifestEntry> entries) {
    return {"", "", std::move(entries)};
}

const ManifestCase manifestCases[] = {
    {"Empty", "", {}},
    {"Typical",
     "[v]1.2.0[/v]\r\n[w]\xD5\xFD\xD4\xDA\xB8\xFC\xD0\xC2[/w]\r\n[b]spare[/b]\r\n[up]\r\n"
     "pt|8f00b204e9800998|http://up.example:8080/app/pt.bin\r\n"
     "lib\\a.dll|0123456789abcdef|http://up.example:8080/app/a.dll\r\n"
     "[/up]\r\n",
     {"1.2.0",
      "\xD5\xFD\xD4\xDA\xB8\xFC\xD0\xC2",
      {{"pt", "8f00b204e9800998", "http://up.example:8080/app/pt.bin"},
       {"lib\\a.dll", "0123456789abcdef", "http://up.example:8080/app/a.dll"}}}},
    {"BlocksInAnyOrderTextOutsideIgnored",
     "junk[up]a|b|c[/up]junk[w]m[/w]junk[v]1[/v]junk",
     {"1", "m", {{"a", "b", "c"}}}},
    {"NoEntriesBlock", "[v]1[/v][w]m[/w]", {"1", "m", {}}},
    {"EntriesBlockNotClosed", "[v]1[/v][w]m[/w][up]a|b|c\r\n", {"1", "m", {}}},
    {"UpperCaseMarkersNotRecognised", "[V]1[/V][W]m[/W][UP]a|b|c[/UP]", {}},
    {"OnlyTheFirstBlockCounts", "[v]1[/v][v]2[/v][up]a|b|c[/up][up]d|e|f[/up]", {"1", "", {{"a", "b", "c"}}}},
    {"EndMarkerBeforeStartMarkerSkipped", "[/v]x[v]1[/v]", {"1", "", {}}},
    {"VersionBlockEmpty", "[v][/v]", {}},
    {"VersionOverTwoLinesJoined", "[v]\t1.0\r\nbeta [/v]", {"1.0beta", "", {}}},
    {"EntriesBlockNotCleaned", "[up]\t a|b|c \t[/up]", entriesOnly({{"\t a", "b", "c \t"}})},
    {"BlanksInFieldsKept", "[up]  |  |  [/up]", entriesOnly({{"  ", "  ", "  "}})},
    {"LineOfBlanksSkipped", "[up]a|b|c\r\n \t \r\nd|e|f[/up]",
     entriesOnly({{"a", "b", "c"}, {"d", "e", "f"}})},
    {"EmptyLinesSkipped", "[up]\r\n\r\na|b|c\r\n\r\n\r\nd|e|f\r\n\r\n[/up]",
     entriesOnly({{"a", "b", "c"}, {"d", "e", "f"}})},
    {"TwoFieldsSkipped", "[up]a|b\r\nd|e|f[/up]", entriesOnly({{"d", "e", "f"}})},
    {"TwoFieldsAndTrailingBarSkipped", "[up]a|b|\r\nd|e|f[/up]", entriesOnly({{"d", "e", "f"}})},
    {"OneFieldSkipped", "[up]abc[/up]", {}},
    {"EmptyMiddleField", "[up]a||c[/up]", entriesOnly({{"a", "", "c"}})},
    {"EmptyThirdFieldBeforeTrailingBar", "[up]a|b||[/up]", entriesOnly({{"a", "b", ""}})},
    {"ThreeFieldsAndTrailingBar", "[up]a|b|c|[/up]", entriesOnly({{"a", "b", "c"}})},
    {"ExtraFieldsIgnored", "[up]a|b|c|d|e[/up]", entriesOnly({{"a", "b", "c"}})},
    {"AllFieldsEmpty", "[up]||||[/up]", entriesOnly({{"", "", ""}})},
    {"RepeatsRemain", "[up]a|b|c\r\na|b|c[/up]", entriesOnly({{"a", "b", "c"}, {"a", "b", "c"}})},
    // Bare LF line ends do not separate lines: the whole block is one line.
    {"LfOnlyIsOneLine", "[up]\na|b|c\nd|e|f\n[/up]", entriesOnly({{"\na", "b", "c\nd"}})},
    {"LoneCrDoesNotSeparate", "[up]a|b|c\rd|e|f[/up]", entriesOnly({{"a", "b", "c\rd"}})},
    // 0xB1 0x7C is one double-byte character whose second byte is the bar.
    {"BarAsSecondByteDoesNotSplit", "[up]\xB1|.exe|b|c[/up]", entriesOnly({{"\xB1|.exe", "b", "c"}})},
    {"BarAsSecondByteLeavesTooFewFields", "[up]a\xB1|b|c[/up]", {}},
    // A lead byte just before CR takes the CR as its second byte, so no line ends there.
    {"CrAsSecondByteDoesNotEndLine", "[up]a|b|c\xB1\r\nd|e|f[/up]", entriesOnly({{"a", "b", "c\xB1\r\nd"}})},
    // 0xB1 0x5B: the opening bracket as second byte starts no marker.
    {"BracketAsSecondByteStartsNoEndMarker", "[w]\xB1[/w]x[/w]", {"", "\xB1[/w]x", {}}},
    {"BracketAsSecondByteStartsNoBlock", "\xB1[up]a|b|c[/up]", {}},
    {"ZeroByteEndsTheText", "[v]1[/v]\0[up]a|b|c[/up]"s, {"1", "", {}}},
    {"ZeroByteInsideABlock", "[up]a|b|c\r\nd|e\0|f[/up]"s, {}},
};

class ParseManifestTest : public testing::TestWithParam<ManifestCase> {};

TEST_P(ParseManifestTest, Parses) {
    const ManifestCase& c = GetParam();
    EXPECT_EQ(parseManifest(c.input), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ParseManifestTest, testing::ValuesIn(manifestCases),
                         [](const testing::TestParamInfo<ManifestCase>& info) { return info.param.name; });

} // namespace
} // namespace qiwu::protocol
