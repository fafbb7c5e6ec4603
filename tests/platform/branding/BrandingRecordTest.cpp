// loadBranding over real files in a folder tree: what the record holds and what it returns for each
// shape of file, where the file is looked for, and the title and default texts built from the record.
#include "platform/branding/BrandingRecord.h"

#include "common/os/FileSystem.h"
#include "tests/platform/branding/BrandingTestData.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

namespace qiwu::platform {
namespace {

namespace fs = std::filesystem;
using test::brandingBytes;
using test::gbk;

// The tests put reg.ryx files into a temporary tree, call loadBranding on a record preset to these
// recognisable texts, and compare both the returned flag and the record left behind. Three
// outcomes are told apart: the record is untouched, it takes the defaults except for spareText, or
// it takes the file's texts. The fixture makes the innermost folder current, and the table loops
// delete earlier files before writing their own, so that rows do not affect each other. The last
// two tests need no files and check the default record and the title text.
const BrandingRecord sentinel{"old", "old", "old", "old", "old", "old"};

// The defaults with field 6 as it was: the record after every "defaults" outcome.
BrandingRecord defaultsOverSentinel() {
    // A plain comparison with defaultBranding would fail here: the defaults have an empty
    // spareText, while a load that falls back on them must leave "old" in place.
    BrandingRecord record = defaultBranding(test::brandingSettings());
    record.spareText = sentinel.spareText;
    return record;
}

text::Text joined(const text::TextList& fields) {
    text::Text text;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        // The separator goes in front of each field but the first, so {"a", "b"} gives "a|~|b" and
        // no separator trails.
        text += (i > 0 ? "|~|" : "") + fields[i];
    }
    return text;
}

const text::TextList sixFields = {
    "10000", gbk("岚舟软件"), "shop", "http://pay.example/p", "http://ads.example/", "spare"};
// These are the values of sixFields in the same order. Change both together, since the tests write
// the list and expect this record.
const BrandingRecord sixFieldsRecord{
    "10000", gbk("岚舟软件"), "shop", "http://pay.example/p", "http://ads.example/", "spare"};

// A temporary tree root\a\b\c whose innermost folder is the current folder while the test runs.
class LoadBranding : public ::testing::Test {
protected:
    void SetUp() override {
        // The current folder belongs to the whole process, so the old one is kept for TearDown,
        // which puts it back before m_root is destroyed.
        m_previous = fs::current_path();
        fs::create_directories(levelFolder(0));
        fs::current_path(levelFolder(0));
    }
    void TearDown() override { fs::current_path(m_previous); }

    // 0 the current folder, 1 its parent, 2 its grandparent, 3 the folder above that.
    fs::path levelFolder(int level) const {
        // The index is not checked, so level must be 0 to 3.
        static const char* const below[] = {"a/b/c", "a/b", "a", ""};
        return m_root.native() / below[level];
    }
    void writeBranding(int level, std::string_view bytes) const {
        qiwu::test::writeNative(levelFolder(level) / "reg.ryx", bytes);
    }

private:
    qiwu::test::TempFolder m_root;
    fs::path m_previous;
};

TEST_F(LoadBranding, OutcomeFollowsTheShapeOfTheFile) {
    // The record's state is listed apart from the returned flag because neither follows from the
    // other: MarkerTwo returns true and NoSeparator returns false, yet both leave the defaults.
    enum class After { Untouched, Defaults, FileTexts };
    struct Case {
        const char* name;
        std::optional<text::Bytes> file; // nullopt: no file at all
        bool result;
        After after;
        BrandingRecord texts{}; // for After::FileTexts
    };
    const text::Text good = joined(sixFields);
    const text::Text bar = gbk("亅"); // GBK 0x81 0x7C: its second byte is the bar
    // If the conversion gave other bytes, the row built on this character would prove nothing, so
    // the test stops here.
    ASSERT_EQ(bar, "\x81\x7C");
    BrandingRecord barRecord = sixFieldsRecord;
    // The name begins with the bytes 81 7C 7E 7C. A search that ignores character boundaries would
    // find "|~|" from the second byte on and split the name, whereas the expected record keeps it
    // whole.
    barRecord.companyName = bar + "~|" + gbk("岚舟");
    BrandingRecord emptySpare = sixFieldsRecord;
    emptySpare.spareText.clear();
    // The length of 4 is given because a plain literal would end at the zero byte and leave just
    // "1".
    const text::Text markerWithZero("1\0xx", 4);
    // Files at the size limits and one byte past them; the padding holds no separator.
    const auto padded = [](text::Bytes bytes, std::size_t size) {
        // resize would cut bytes that are already longer than size, so the built file must be
        // shorter than the limit it is padded to.
        bytes.resize(size, 'x');
        return bytes;
    };
    // This makes 2 + 14 = 16 bytes, which is still accepted; the row with one more "m" has 17 and
    // is refused.
    const text::Text longestMarker = std::string("1\0", 2) + std::string(14, 'm');

    // Bad content and excess size end differently: a malformed file gives the defaults, but 65537
    // bytes or a 17-byte marker leave the record untouched. The marker counts by its text up to
    // the first zero byte, so "1\0xx" yields the file's texts while "11" and "2" yield the
    // defaults; the key, however, is made from all four bytes. A separator at the very end adds no
    // part or field, so five fields and a trailing "|~|" are still too few.
    const Case cases[] = {
        {"NoCandidate", std::nullopt, false, After::Untouched},
        {"EmptyFile", "", false, After::Defaults},
        {"NoSeparator", "1" + protocol::desEncipher(good, test::fileKeyFor("1")), false, After::Defaults},
        {"NothingAfterTheOnlySeparator", "1<%SEP%>", false, After::Defaults},
        {"ThreeParts", brandingBytes("1", good) + "<%SEP%>x", false, After::Defaults},
        {"MarkerTwo", brandingBytes("2", good), true, After::Defaults},
        {"MarkerOneWithMore", brandingBytes("11", good), true, After::Defaults},
        {"BeginsWithTheSeparator", brandingBytes("", good), true, After::Defaults},
        {"SeparatorAsTheLastBytes", brandingBytes("1", good) + "<%SEP%>", true, After::FileTexts,
         sixFieldsRecord},
        {"WrongKey", "1<%SEP%>" + protocol::desEncipher(good, "1234567kqzvte"), false, After::Defaults},
        {"FiveFields", brandingBytes("1", joined({"a", "b", "c", "d", "e"})), false, After::Defaults},
        {"SixFields", brandingBytes("1", good), true, After::FileTexts, sixFieldsRecord},
        {"EightFields", brandingBytes("1", good + "|~|seventh|~|eighth"), true, After::FileTexts,
         sixFieldsRecord},
        {"TrailingFieldSeparator", brandingBytes("1", good + "|~|"), true, After::FileTexts, sixFieldsRecord},
        {"BarAsSecondByteBeforeTildeBar",
         brandingBytes("1", joined({"10000", barRecord.companyName, "shop", "http://pay.example/p",
                                    "http://ads.example/", "spare"})),
         true, After::FileTexts, barRecord},
        {"FiveFieldsAndTrailingSeparator", brandingBytes("1", joined({"a", "b", "c", "d", "e"}) + "|~|"),
         false, After::Defaults},
        {"EmptySixthFieldBeforeASeventh",
         brandingBytes("1", joined({"10000", gbk("岚舟软件"), "shop", "http://pay.example/p",
                                    "http://ads.example/", "", "seventh"})),
         true, After::FileTexts, emptySpare},
        {"MarkerWithZeroByteKeyedByAllItsBytes", brandingBytes(markerWithZero, good), true, After::FileTexts,
         sixFieldsRecord},
        {"MarkerWithZeroByteKeyedByItsTextOnly", brandingBytes(markerWithZero, good, "1"), false,
         After::Defaults},
        {"FileOfTheLargestSize", padded(brandingBytes("2", good), 64 * 1024), true, After::Defaults},
        {"FileOneByteTooLarge", padded(brandingBytes("2", good), 64 * 1024 + 1), false, After::Untouched},
        {"LargeFileWithTexts", padded(brandingBytes("1", good + "|~|"), 300 * 1024), false, After::Untouched},
        {"LongestMarker", brandingBytes(longestMarker, good), true, After::FileTexts, sixFieldsRecord},
        {"MarkerOneByteTooLong", brandingBytes(longestMarker + "m", good), false, After::Untouched},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ignored;
        // All rows share this folder, so the file of the row before is removed first.
        fs::remove(levelFolder(0) / "reg.ryx", ignored);
        if (c.file) {
            writeBranding(0, *c.file);
        }
        BrandingRecord record = sentinel;
        EXPECT_EQ(loadBranding(record, test::brandingSettings()), c.result);
        const BrandingRecord expected = c.after == After::Untouched  ? sentinel
                                        : c.after == After::Defaults ? defaultsOverSentinel()
                                                                     : c.texts;
        EXPECT_EQ(record, expected);
    }
}

TEST_F(LoadBranding, TakesTheNearestOfThreeFolderLevels) {
    struct Case {
        const char* name;
        std::vector<int> levels; // where a file is written; each one's support contact names its level
        std::optional<int> used; // the level whose file is read, nullopt when none is found
    };
    const Case cases[] = {
        {"ParentOnly", {1}, 1},
        {"CurrentAndParent", {0, 1}, 0},
        {"GrandparentOnly", {2}, 2},
        {"ParentAndGrandparent", {1, 2}, 1},
        {"AboveTheGrandparentOnly", {3}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All four levels are cleared, because a leftover nearer file would win: the one at level
        // 0 from CurrentAndParent would be read in GrandparentOnly.
        for (int level = 0; level <= 3; ++level) {
            std::error_code ignored;
            fs::remove(levelFolder(level) / "reg.ryx", ignored);
        }
        for (int level : c.levels) {
            text::TextList fields = sixFields;
            fields[0] = "level" + std::to_string(level);
            writeBranding(level, brandingBytes("1", joined(fields)));
        }
        BrandingRecord record = sentinel;
        EXPECT_EQ(loadBranding(record, test::brandingSettings()), c.used.has_value());
        // "old" is the preset text, so it shows that a file above the grandparent is not read and
        // the record stays as it was.
        EXPECT_EQ(record.supportContact, c.used ? "level" + std::to_string(*c.used) : "old");
    }
}

TEST_F(LoadBranding, AFolderNamedLikeTheFileHidesTheFileAbove) {
    // The search stops at the nearest entry of this name even if it is a folder. The good file one
    // level up is not tried, and the record gets the defaults, unlike when no candidate exists at
    // all.
    fs::create_directory(levelFolder(0) / "reg.ryx");
    writeBranding(1, brandingBytes("1", joined(sixFields)));
    BrandingRecord record = sentinel;
    EXPECT_FALSE(loadBranding(record, test::brandingSettings()));
    EXPECT_EQ(record, defaultsOverSentinel());
}

TEST(BrandingDefaults, DeriveFromTheSettings) {
    const BrandingRecord expected{
        "10086", gbk("岚舟软件"), "site.test:8081", "http://pay.test", "http://site.test:8081/ad/", ""};
    EXPECT_EQ(defaultBranding(test::brandingSettings()), expected);
}

TEST(BrandedTitle, JoinsTheTextsAroundTheDesignTitle) {
    struct Case {
        const char* name;
        BrandingRecord record;
        const char* expectedUtf8;
    };
    // The company name stands directly before the design title, with no space between them. Empty
    // texts drop out, but their labels and brackets stay.
    const Case cases[] = {
        {"MakersExample",
         {"10000", gbk("岚舟软件"), "shop", "", "", ""},
         "「岚舟软件栖梧卖家必备应用平台 V1.5」 「官方客服QQ:」10000 「官方网址:」shop"},
        {"EmptyTexts", {}, "「栖梧卖家必备应用平台 V1.5」 「官方客服QQ:」 「官方网址:」"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(brandedTitle(c.record, gbk("栖梧卖家必备应用平台 V1.5")), gbk(c.expectedUtf8));
    }
}

} // namespace
} // namespace qiwu::platform
