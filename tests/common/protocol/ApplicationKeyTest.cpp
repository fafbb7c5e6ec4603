#include "common/protocol/ApplicationKey.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace qiwu::protocol {
namespace {

struct KeyCase {
    const char* name;
    // A std::string rather than a pointer, so that a key can carry a zero byte: "a\0b" is tested
    // with all three bytes.
    std::string key;
    bool expected;
};

std::string repeated(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) {
        out += piece;
    }
    return out;
}

TEST(ApplicationKeyTest, OneRuleForEveryKey) {
    const std::vector<KeyCase> cases = {
        {"application", "notes", true},
        {"the launcher", std::string(launcherKey), true},
        {"letters, digits, _ and -", "My_tool-2", true},
        {"one character", "x", true},
        {"64 characters", std::string(64, 'k'), true},
        {"65 characters", std::string(65, 'k'), false},
        {"empty", "", false},
        {"dot", ".", false},
        {"parent", "..", false},
        {"encoded dot", "%2e", false},
        {"section header", "[jb]", false},
        {"quote", "a\"b", false},
        {"query", "x?y", false},
        {"fragment", "a#b", false},
        {"euro sign, one GBK byte", "\x80", false},
        {"Chinese", "\xBC\xC7\xCA\xC2\xB1\xBE", true}, // 记事本
        {"Chinese among ASCII", "notes-\xD6\xD0_2", true},
        {"character whose trail byte is a letter", "\x81\x41", true},
        {"32 Chinese characters, 64 bytes", repeated("\xD6\xD0", 32), true},
        {"33 Chinese characters, 66 bytes", repeated("\xD6\xD0", 33), false},
        {"lone lead byte", "\xD6", false},
        {"lone lead byte after a character", "\xD6\xD0\xD6", false},
        {"lead byte before an ASCII dot", "\xD6.", false},
        // Byte-wise path code would split these at the backslash, so they are refused.
        {"lead byte then a backslash", "\x95\x5C", false},
        {"lead byte then a backslash inside", "a\x81\x5C..", false},
        {"trail byte that reads as a bar", "\x81\x7C", false},
        {"trail byte that reads as a bracket", "\x81\x5B", false},
        {"trail byte below the range", "\x81\x39", false},
        {"trail byte 0x7F", "\x81\x7F", false},
        {"trail byte 0xFF", "\x81\xFF", false},
        {"byte 0xFF", "\xFF\xA1", false},
        {"65 bytes", std::string(64, 'k') + "\xD6\xD0", false},
        {"blank", "a b", false},
        {"backslash", "a\\b", false},
        {"slash", "a/b", false},
        {"colon", "c:notes", false},
        {"equals sign", "a=b", false},
        {"line break", "no\ntes", false},
        {"zero byte", std::string("a\0b", 3), false},
        {"dot inside", "a.b", false},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isApplicationKey(c.key), c.expected);
    }
}

} // namespace
} // namespace qiwu::protocol
