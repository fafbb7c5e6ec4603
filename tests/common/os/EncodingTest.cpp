#include "common/os/Encoding.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace qiwu::os {
namespace {

// GBK bytes from the GBK code chart (CP936); UTF-8 bytes from the Unicode code points.
struct Pair {
    const char* name;
    std::string gbk;
    std::string utf8;
};

const std::vector<Pair>& pairs() {
    static const std::vector<Pair> table = {
        {"empty", "", ""},
        {"ascii", "up.ryx -ryx", "up.ryx -ryx"},
        {"chinese", "\xD6\xD0\xCE\xC4", "\xE4\xB8\xAD\xE6\x96\x87"}, // 中文, U+4E2D U+6587
        {"full-width space", "\xA1\xA1", "\xE3\x80\x80"},            // U+3000
        {"second byte is a backslash", "\x81\x5C", "\xE4\xB9\x97"},  // 乗, U+4E57
        {"mixed", "a\xD6\xD0-\\c", "a\xE4\xB8\xAD-\\c"},             // a中-\c
        {"control bytes", std::string("\x01\t\r\n", 4), std::string("\x01\t\r\n", 4)}, // passed as they are
    };
    return table;
}

TEST(EncodingTest, ConvertsBothWays) {
    for (const Pair& pair : pairs()) {
        SCOPED_TRACE(pair.name);
        EXPECT_EQ(gbkToUtf8(pair.gbk), pair.utf8);
        EXPECT_EQ(utf8ToGbk(pair.utf8), pair.gbk);
    }
}

TEST(EncodingTest, RejectsWhatHasNoConversion) {
    struct Case {
        const char* name;
        std::string input;
    };
    const std::vector<Case> badGbk = {
        {"lead byte at the end", "ab\xD6"},
        {"second byte below 0x40", "\xD6\x20"},
        {"byte 0xFF", "\xFF"},
    };
    for (const Case& c : badGbk) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(gbkToUtf8(c.input), std::nullopt);
    }
    const std::vector<Case> badUtf8 = {
        {"cut inside a character", "\xE4\xB8"},
        {"byte 0xFF", "a\xFF"},
        {"overlong slash", "\xC0\xAF"},
        {"surrogate", "\xED\xA0\x80"},
        {"character GBK lacks", "\xF0\x9F\x98\x80"}, // U+1F600
    };
    for (const Case& c : badUtf8) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(utf8ToGbk(c.input), std::nullopt);
    }
}

// A failed conversion must not leave state behind that spoils the next one on the same thread.
TEST(EncodingTest, ConvertsCorrectlyAfterAFailure) {
    EXPECT_EQ(gbkToUtf8("\xD6"), std::nullopt);
    EXPECT_EQ(gbkToUtf8("\xD6\xD0"), "\xE4\xB8\xAD");
    EXPECT_EQ(utf8ToGbk("\xE4\xB8"), std::nullopt);
    EXPECT_EQ(utf8ToGbk("\xE4\xB8\xAD"), "\xD6\xD0");
}

// Long texts need more room than a fixed buffer; a run of 0x80 (the euro sign, three bytes in UTF-8)
// more than twice the room of its input.
TEST(EncodingTest, ConvertsLongTexts) {
    std::string gbk;
    std::string utf8;
    for (int i = 0; i < 100000; ++i) {
        gbk += "\xD6\xD0-";
        utf8 += "\xE4\xB8\xAD-";
    }
    EXPECT_EQ(gbkToUtf8(gbk), utf8);
    EXPECT_EQ(utf8ToGbk(utf8), gbk);

    std::string euros;
    for (int i = 0; i < 1000; ++i) {
        euros += "\xE2\x82\xAC"; // U+20AC
    }
    EXPECT_EQ(gbkToUtf8(std::string(1000, '\x80')), euros);
    EXPECT_EQ(utf8ToGbk(euros), std::string(1000, '\x80'));
}

TEST(EncodingTest, ThreadsConvertAtTheSameTime) {
    std::vector<int> failures(4, 0);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < failures.size(); ++t) {
        threads.emplace_back([&failures, t] {
            for (int i = 0; i < 2000; ++i) {
                for (const Pair& pair : pairs()) {
                    if (gbkToUtf8(pair.gbk) != pair.utf8 || utf8ToGbk(pair.utf8) != pair.gbk) {
                        ++failures[t];
                    }
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures, std::vector<int>(4, 0));
}

} // namespace
} // namespace qiwu::os
