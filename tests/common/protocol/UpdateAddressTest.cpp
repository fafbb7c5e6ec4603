#include "common/protocol/UpdateAddress.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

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

// "update_host" with mirrors, and the same file on each of them.
TEST(UpdateAddress, MirrorsListedAndTheSamePathOnEach) {
    EXPECT_EQ(updateHosts("a.test"), (std::vector<text::Text>{"a.test"}));
    EXPECT_EQ(updateHosts(" a.test , https://b.test:8443,,127.0.0.1:9 "),
              (std::vector<text::Text>{"a.test", "https://b.test:8443", "127.0.0.1:9"}));
    EXPECT_EQ(updateHosts(" , "), std::vector<text::Text>{});

    const struct {
        const char* address;
        const char* host;
        std::optional<text::Text> expected;
    } cases[] = {
        {"http://a.test:8080/files/x%20y.ryx?v=1", "b.test", "http://b.test:8080/files/x%20y.ryx?v=1"},
        {"HTTPS://a.test/files/p", "127.0.0.1:9", "http://127.0.0.1:9/files/p"},
        {"http://a.test:8080/files/p", "https://b.test", "https://b.test/files/p"},
        {"http://a.test", "b.test", "http://b.test:8080/"},
        {"ftp://a.test/files/p", "b.test", std::nullopt},
        {"/files/p", "b.test", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(onOtherServer(c.address, c.host), c.expected) << c.address << " on " << c.host;
    }
    // The address the manifest names first, then each mirror's once; one that names the same place
    // is not asked twice.
    EXPECT_EQ(
        addressesOnMirrors("http://cdn.test:8080/f", {"a.test", "cdn.test", "b.test:81"}),
        (std::vector<text::Text>{"http://cdn.test:8080/f", "http://a.test:8080/f", "http://b.test:81/f"}));
}

} // namespace
} // namespace qiwu::protocol
