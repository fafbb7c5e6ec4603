// The writer of branding files against the reader: what composeBrandingFile makes reads back as the
// same six texts, and what it refuses to make.
#include "common/protocol/BrandingFile.h"

#include "tests/support/GbkText.h"

#include <gtest/gtest.h>

namespace qiwu::protocol {
namespace {

using test::gbk;

// Well-formed keys: a separator of 7 printable characters, 4 digits and 6 lower-case letters.
// Cases that need a bad key bring their own set.
const BrandingKeys testKeys{"<%SEP%>", "5731", "kqzvte"};

const BrandingTexts plainTexts{
    "10000", gbk("岚舟软件"), "shop", "http://pay.example/p", "http://ads.example/", "spare"};

TEST(ComposeBrandingFile, ReadsBackAsTheSameTexts) {
    struct Case {
        const char* name;
        BrandingTexts texts;
        text::Bytes marker;
    };
    BrandingTexts emptySpare = plainTexts;
    emptySpare.spareText.clear();
    BrandingTexts bars = plainTexts;
    bars.companyName = gbk("亅") + "~|" + gbk("岚舟"); // 亅 is 0x81 0x7C: "|~|" across characters only
    // The bar touches the separator that follows, giving "shop||~|~|http". Read from the left, the
    // first "|~|" begins at the second bar, so both texts come out whole.
    bars.webSite = "shop|";
    bars.paymentUrl = "~|http://pay.example/";
    // The sixth text may end in "|~" because no separator follows it; in the second text the same
    // ending is refused below.
    bars.spareText = "ends|~";
    // Up to its first zero byte, each marker here is "1". The longest has 2 + 14 = 16 bytes, the
    // most that is accepted.
    const Case cases[] = {
        {"PlainTexts", plainTexts, "1"},
        {"EmptySixthText", emptySpare, "1"},
        {"AllEmpty", {}, "1"},
        {"BarsBesideTheFieldSeparator", bars, "1"},
        {"MarkerWithZeroByte", plainTexts, text::Bytes("1\0xx", 4)},
        {"LongestMarker", plainTexts, std::string("1\0", 2) + std::string(14, 'm')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ComposedBranding file = composeBrandingFile(c.texts, c.marker, testKeys);
        ASSERT_TRUE(file.ok()) << file.error;
        // The marker and the separator stand at the start of the file as they are, not enciphered.
        EXPECT_TRUE(file.bytes.starts_with(c.marker + "<%SEP%>"));
        const BrandingContent content = readBrandingFile(file.bytes, testKeys);
        EXPECT_EQ(content.kind, BrandingContent::Kind::Texts);
        EXPECT_EQ(content.texts, c.texts);
    }
}

TEST(ComposeBrandingFile, AnotherMarkerGivesAFileWithoutTexts) {
    // The writer accepts this marker; it is the reader that takes it to mean a file without texts
    // and leaves all six empty.
    const ComposedBranding file = composeBrandingFile(plainTexts, "2", testKeys);
    ASSERT_TRUE(file.ok()) << file.error;
    const BrandingContent content = readBrandingFile(file.bytes, testKeys);
    EXPECT_EQ(content.kind, BrandingContent::Kind::NoTexts);
    EXPECT_EQ(content.texts, BrandingTexts{});
}

TEST(ComposeBrandingFile, RefusesWhatCouldNotBeReadBack) {
    struct Case {
        const char* name;
        BrandingTexts texts;
        text::Bytes marker;
        BrandingKeys keys;
        std::string error; // a piece of the message
        // The number of the text at fault, counted from 1, or 0 when the marker, the keys or the
        // total size is the reason.
        int badText;
    };
    // Gives plainTexts with one text replaced. The number counts from 1 and must lie between 1 and
    // 6, as it indexes the array below; the order there has to agree with badText.
    const auto with = [](int number, text::Text value) {
        BrandingTexts texts = plainTexts;
        text::Text* const fields[] = {&texts.supportContact, &texts.companyName, &texts.webSite,
                                      &texts.paymentUrl,     &texts.advertUrl,   &texts.spareText};
        *fields[number - 1] = std::move(value);
        return texts;
    };
    // Each refusal prevents a file that would read back differently. "a|~" before a separator
    // gives "a|~|~|", which splits after "a". Marker "1a" before a separator of seven a's would be
    // found to end after "1". For the size, 65536 bytes of text alone reach the limit, and the
    // other parts exceed it.
    const Case cases[] = {
        {"FieldSeparatorInAText", with(3, "a|~|b"), "1", testKeys, "holds the field separator", 3},
        {"FieldSeparatorAfterADoubleByteCharacter", with(5, gbk("岚") + "|~|"), "1", testKeys,
         "holds the field separator", 5},
        {"TextEndingInBarTilde", with(2, "a|~"), "1", testKeys, "ends in \"|~\"", 2},
        {"ZeroByteInAText", with(1, text::Text("10\0000", 4)), "1", testKeys, "zero byte", 1},
        {"MarkerHoldsTheSeparator", plainTexts, "1<%SEP%>", testKeys, "marker runs into the separator", 0},
        {"MarkerRunsIntoTheSeparator",
         plainTexts,
         "1a",
         {"aaaaaaa", "5731", "kqzvte"},
         "marker runs into the separator",
         0},
        {"BadKeyMaterial", plainTexts, "1", {"<%SEP%>", "573", "kqzvte"}, "4 ASCII digits", 0},
        {"MarkerTooLong", plainTexts, "1" + std::string(16, 'm'), testKeys, "longer than 16 bytes", 0},
        {"FileTooLarge", with(6, text::Text(64 * 1024, 's')), "1", testKeys, "larger than 65536 bytes", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ComposedBranding file = composeBrandingFile(c.texts, c.marker, c.keys);
        EXPECT_FALSE(file.ok());
        EXPECT_NE(file.error.find(c.error), std::string::npos) << file.error;
        EXPECT_EQ(file.badText, c.badText);
        // A refused file leaves no partial bytes that a caller could write out by mistake.
        EXPECT_TRUE(file.bytes.empty());
    }
}

TEST(CheckBrandingKeys, AcceptsOnlyTheFormsTheFormatFixes) {
    struct Case {
        const char* name;
        BrandingKeys keys;
        std::string error; // a piece of the message, empty for keys that are fine
    };
    // Nearly every bad set breaks a single key, so the message shows which check caught it. Blanks
    // count as printable in a separator, a tab does not.
    const Case cases[] = {
        {"Fine", testKeys, ""},
        {"SeparatorWithBlanks", {"a b c d", "0000", "zzzzzz"}, ""},
        {"SeparatorOfSix", {"<%SEP%", "5731", "kqzvte"}, "7 printable ASCII"},
        {"SeparatorOfEight", {"<%SEP%>>", "5731", "kqzvte"}, "7 printable ASCII"},
        {"SeparatorWithAControlByte", {"<%SE\tP>", "5731", "kqzvte"}, "7 printable ASCII"},
        {"SeparatorWithADoubleByteCharacter", {"<%S\xA1\xA1P", "5731", "kqzvte"}, "7 printable ASCII"},
        {"MarkerKeyOfThree", {"<%SEP%>", "573", "kqzvte"}, "4 ASCII digits"},
        {"MarkerKeyOfFive", {"<%SEP%>", "57311", "kqzvte"}, "4 ASCII digits"},
        {"MarkerKeyWithALetter", {"<%SEP%>", "57a1", "kqzvte"}, "4 ASCII digits"},
        {"SuffixOfFive", {"<%SEP%>", "5731", "kqzvt"}, "6 lower-case"},
        {"SuffixOfSeven", {"<%SEP%>", "5731", "kqzvtee"}, "6 lower-case"},
        {"SuffixWithACapital", {"<%SEP%>", "5731", "kqZvte"}, "6 lower-case"},
        {"SuffixWithADigit", {"<%SEP%>", "5731", "kq1vte"}, "6 lower-case"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string error = checkBrandingKeys(c.keys);
        // Good keys need their own comparison: searching for an empty piece succeeds in any
        // message, so the other branch would pass even on an error.
        if (c.error.empty()) {
            EXPECT_EQ(error, "");
        } else {
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
        }
    }
}

} // namespace
} // namespace qiwu::protocol
