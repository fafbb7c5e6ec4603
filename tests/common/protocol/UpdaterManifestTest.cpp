/*
 * Checks how parseUpdaterManifest turns manifest text into an UpdaterEntry or into nothing. Every
 * row of manifestCases pairs one input with its wanted result, and gtest runs the single test body
 * once per row. The rows share no state, so they can be added, moved or run alone.
 */
#include "common/protocol/UpdateManifest.h"

#include "tests/support/Printing.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace qiwu::protocol {

// gtest finds this function by argument-dependent lookup when it prints a failed comparison, so it
// has to stay outside the unnamed namespace below.
void PrintTo(const UpdaterEntry& entry, std::ostream* os) {
    test::printEscapedFields({entry.shortMd5, entry.downloadUrl}, os);
}

namespace {

struct ManifestCase {
    const char* name;
    std::string manifest;
    std::optional<UpdaterEntry> expected;
};

const ManifestCase manifestCases[] = {
    {"ThreeFieldsOnOneLine", "[up]up.ryx|0123456789abcdef|http://h/up.ryx[/up]",
     UpdaterEntry{"0123456789abcdef", "http://h/up.ryx"}},
    {"TextAroundTheBlockIgnored", "[v]1.0[/v][w]wait[/w]\r\n[up]x|d|http://h/u[/up]\r\n[b]b[/b]",
     UpdaterEntry{"d", "http://h/u"}},
    {"FirstFieldIsNoFileName", "[up]..\\..\\evil.exe|d|http://h/u[/up]", UpdaterEntry{"d", "http://h/u"}},
    {"EmptyFields", "[up]||http://h/u[/up]", UpdaterEntry{"", "http://h/u"}},
    {"NothingTrimmed", "[up] a | d |\thttp://h/u [/up]", UpdaterEntry{" d ", "\thttp://h/u "}},
    // The block is split as a whole, never into lines: line breaks stay in the pieces.
    {"LineBreakBeforeEndMarkerStaysInTheAddress", "[up]a|d|http://h/u\r\n[/up]",
     UpdaterEntry{"d", "http://h/u\r\n"}},
    {"EntryOnItsOwnLine", "[up]\r\na|d|http://h/u\r\n[/up]", UpdaterEntry{"d", "http://h/u\r\n"}},
    {"LineBreakInsideTheEntry", "[up]a|d\r\n|http://h/u[/up]", UpdaterEntry{"d\r\n", "http://h/u"}},
    {"TwoEntriesOnTwoLines", "[up]a|d|http://h/u\r\nb|e|http://h/v[/up]", std::nullopt},
    {"FourFields", "[up]a|d|http://h/u|x[/up]", std::nullopt},
    {"TwoFields", "[up]a|http://h/u[/up]", std::nullopt},
    // An empty rest after a trailing bar gives no piece.
    {"TwoFieldsAndATrailingBar", "[up]a|d|[/up]", std::nullopt},
    {"ThreeFieldsAndATrailingBar", "[up]a|d|http://h/u|[/up]", UpdaterEntry{"d", "http://h/u"}},
    {"EmptyBlock", "[up][/up]", std::nullopt},
    {"EmptyText", "", std::nullopt},
    {"NoStartMarker", "a|d|http://h/u[/up]", std::nullopt},
    {"NoEndMarker", "[up]a|d|http://h/u", std::nullopt},
    {"EndMarkerOnlyBeforeStart", "[/up][up]a|d|http://h/u", std::nullopt},
    {"UpperCaseMarkers", "[UP]a|d|http://h/u[/UP]", std::nullopt},
    // 0x95 0x7C is one GBK character whose second byte is the bar: no separator.
    {"BarAsSecondByteSplitsNothing", "[up]\x95\x7C|d|http://h/\x95\x7C.ryx[/up]",
     UpdaterEntry{"d", "http://h/\x95\x7C.ryx"}},
    {"BarAsSecondByteAloneIsOneField",
     "[up]a\x95\x7C"
     "d|http://h/u[/up]",
     std::nullopt},
};

class ParseUpdaterManifestTest : public testing::TestWithParam<ManifestCase> {};

// An empty optional equals only another empty one, so this single comparison also keeps a rejected
// text apart from an entry with empty fields.
TEST_P(ParseUpdaterManifestTest, Parses) {
    const ManifestCase& c = GetParam();
    EXPECT_EQ(parseUpdaterManifest(c.manifest), c.expected);
}

// The row names become part of the test names, so they have to be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ParseUpdaterManifestTest, testing::ValuesIn(manifestCases),
                         [](const testing::TestParamInfo<ManifestCase>& info) { return info.param.name; });

} // namespace
} // namespace qiwu::protocol
