#include "common/protocol/UpdateAddress.h"

#include <gtest/gtest.h>

namespace qiwu::protocol {
namespace {

TEST(UpdateAddressTest, ManifestAddressesOnTheDefaultPortOrTheHostsOwn) {
    const struct {
        const char* host;
        const char* runTarget;
        const char* expected;
    } cases[] = {
        {"h", "pt", "http://h:8080/app/1.txt"},
        {"h", "notes", "http://h:8080/app/notes/1.txt"},
        {"127.0.0.1:18080", "pt", "http://127.0.0.1:18080/app/1.txt"},
        {"127.0.0.1:18080", "notes", "http://127.0.0.1:18080/app/notes/1.txt"},
        // Only a colon and digits at the end are a port.
        {"h:", "pt", "http://h::8080/app/1.txt"},
        {"h:123456", "pt", "http://h:123456:8080/app/1.txt"},
        // Only keys of the rule reach the address; should another ever do, it stays one path piece.
        {"h", "x?y", "http://h:8080/app/x%3Fy/1.txt"},
        {"h", "a#b", "http://h:8080/app/a%23b/1.txt"},
        {"h", "%2e", "http://h:8080/app/%252e/1.txt"},
        {"h", "../a b", "http://h:8080/app/..%2Fa%20b/1.txt"},
        {"h", "\xD6\xD0", "http://h:8080/app/%D6%D0/1.txt"},
        // A scheme chooses HTTPS on its own port, or keeps plain HTTP on the maker's.
        {"https://u.test", "pt", "https://u.test/app/1.txt"},
        {"HTTPS://u.test:8443/", "notes", "https://u.test:8443/app/notes/1.txt"},
        {"http://u.test", "pt", "http://u.test:8080/app/1.txt"},
        {"http://u.test:81", "pt", "http://u.test:81/app/1.txt"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(manifestAddress(c.host, c.runTarget), c.expected) << c.host << " " << c.runTarget;
    }
    EXPECT_EQ(updaterManifestAddress("update.test"), "http://update.test:8080/app/up/1.txt");
    EXPECT_EQ(updaterManifestAddress("127.0.0.1:41234"), "http://127.0.0.1:41234/app/up/1.txt");
    EXPECT_EQ(updaterManifestAddress("https://update.test"), "https://update.test/app/up/1.txt");
}

} // namespace
} // namespace qiwu::protocol
