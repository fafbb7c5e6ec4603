// Which releases "release.bad" blocks: a signed release by its sequence, an unsigned one by its files,
// and a file written by an updater that recorded no sequences still blocks what it named.
#include "updater/FailedReleases.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace qiwu::updater {
namespace {

struct Case {
    const char* name;
    std::string file;                      // "release.bad" as found
    std::optional<std::uint64_t> sequence; // of the release looked at; nothing for an unsigned one
    bool failed;
};

TEST(FailedReleases, BlocksTheRecordedReleaseOnly) {
    const test::TempFolder folder;
    const text::Text fingerprint(64, 'a');
    const text::Text otherFingerprint(64, 'b');
    const Case cases[] = {
        {"same files, unsigned", "tool=" + fingerprint + "\r\n", std::nullopt, true},
        {"other files, unsigned", "tool=" + otherFingerprint + "\r\n", std::nullopt, false},
        {"same files signed, recorded before sequences were", "tool=" + fingerprint + "\r\n", 20, true},
        {"same sequence", "tool=sequence:20\r\n", 20, true},
        {"lower sequence", "tool=sequence:20\r\n", 19, true},
        {"same files signed anew with a higher sequence", "tool=sequence:20\r\n", 21, false},
        {"unsigned after a failed signed release", "tool=sequence:20\r\n", std::nullopt, false},
        {"another unit's", "other=sequence:20\r\nnotes=" + fingerprint + "\r\n", 20, false},
        {"a sequence that does not read", "tool=sequence:2x\r\n", 1, false},
    };
    for (const Case& c : cases) {
        test::writeNative(folder.native() / "release.bad", c.file);
        EXPECT_EQ(FailedReleases(folder / "release.bad").failed("tool", {fingerprint, c.sequence}), c.failed)
            << c.name;
    }
}

// Recorded as it is read back, other units' lines kept.
TEST(FailedReleases, RecordsAndForgets) {
    const test::TempFolder folder;
    test::writeNative(folder.native() / "release.bad", "notes=" + std::string(64, 'b') + "\r\n");
    const FailedReleases releases(folder / "release.bad");

    ASSERT_TRUE(releases.record("tool", {std::string(64, 'a'), 20}));
    EXPECT_EQ(test::readNative(folder.native() / "release.bad"),
              "notes=" + std::string(64, 'b') + "\r\ntool=sequence:20\r\n");
    EXPECT_TRUE(releases.failed("tool", {std::string(64, 'c'), 20}));

    ASSERT_TRUE(releases.record("tool", {std::string(64, 'a'), std::nullopt}));
    EXPECT_TRUE(releases.failed("tool", {std::string(64, 'a'), std::nullopt}));

    ASSERT_TRUE(releases.forget("tool"));
    EXPECT_EQ(test::readNative(folder.native() / "release.bad"), "notes=" + std::string(64, 'b') + "\r\n");
}

} // namespace
} // namespace qiwu::updater
