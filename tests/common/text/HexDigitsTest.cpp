/*
 * Checks that a byte is appended as two hex digits, the high half first, and that the lower-case
 * digit test agrees with the written set.
 */
#include "common/text/HexDigits.h"

#include <gtest/gtest.h>

#include <string>

namespace qiwu::text {
namespace {

TEST(HexDigitsTest, TwoDigitsPerByteHighFirst) {
    struct Case {
        unsigned char byte;
        const char* lower;
        const char* upper;
    };
    const Case cases[] = {
        {0x00, "00", "00"}, {0x0F, "0f", "0F"}, {0xA5, "a5", "A5"}, {0xF0, "f0", "F0"}, {0xFF, "ff", "FF"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lower);
        // Starts with text in it to show that the digits are appended and do not replace it.
        std::string lower = "x";
        appendHexByte(lower, c.byte);
        EXPECT_EQ(lower, std::string("x") + c.lower);
        std::string upper;
        appendHexByte(upper, c.byte, HexCase::Upper);
        EXPECT_EQ(upper, c.upper);
    }
}

TEST(HexDigitsTest, LowerDigitsAreTheSixteenWrittenOnes) {
    for (int c = 0; c < 256; ++c) {
        const char ch = static_cast<char>(c);
        // Bytes from 128 up are tried too, where char may be negative.
        EXPECT_EQ(isLowerHexDigit(ch), lowerHexDigits.find(ch) != std::string_view::npos) << c;
    }
}

} // namespace
} // namespace qiwu::text
