#include "common/text/PercentEncoding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qiwu::text {
namespace {

struct EncodeCase {
    const char* name;
    std::string bytes;
    std::string expected;
};

// The unreserved set and the form of an escape: RFC 3986 sections 2.1 and 2.3.
TEST(PercentEncodingTest, KeepsOnlyUnreservedBytes) {
    // A percent sign is escaped like other bytes, so "%2e" becomes "%252e" and encoding a text
    // twice changes it twice. The explicit length 2 keeps the zero byte in the string.
    const std::vector<EncodeCase> cases = {
        {"unreserved", "aZ09-._~", "aZ09-._~"},
        {"empty", "", ""},
        {"delimiters", "/?#[]@", "%2F%3F%23%5B%5D%40"},
        {"percent sign", "%2e", "%252e"},
        {"blank and quote", "a b\"", "a%20b%22"},
        {"GBK bytes, upper-case digits", "\xD6\xD0\x80\xFF", "%D6%D0%80%FF"},
        {"zero and control bytes", std::string("\0\n", 2), "%00%0A"},
    };
    for (const EncodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(percentEncode(c.bytes), c.expected);
    }
}

// What changes the address stays; only what cannot be sent or logged as one word is escaped.
TEST(PercentEncodingTest, UnprintableBytesOnlyKeepTheAddressStructure) {
    const std::vector<EncodeCase> cases = {
        {"structure kept", "/app/x?y=1#z%2e~", "/app/x?y=1#z%2e~"},
        {"blank and GBK", "/a b/\xD6\xD0", "/a%20b/%D6%D0"},
        {"control, zero and delete", std::string("\0\r\n\x7F", 4), "%00%0D%0A%7F"},
    };
    for (const EncodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(percentEncodeUnprintable(c.bytes), c.expected);
    }
}

} // namespace
} // namespace qiwu::text
