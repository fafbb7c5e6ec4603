/*
 * Holds isApplicationKey to a table of keys: 1 to 64 characters, each an ASCII letter, a digit, an
 * underscore or a hyphen.
 */
#include "common/protocol/ApplicationKey.h"

#include <gtest/gtest.h>

#include <string>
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

TEST(ApplicationKeyTest, OneRuleForEveryKey) {
    // Both sides of the length limit are here, 64 and 65. The double-byte cases matter because
    // 0x5C, the backslash, can be the second byte of a GBK character.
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
        {"Chinese", "\xD6\xD0", false},
        {"character whose second byte is a backslash", "\x95\x5C", false},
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
