// The patch block of a signed manifest: written and read back, passed over by every reader that knows
// nothing of it, and its malformed lines dropped.
#include "common/protocol/ReleasePatches.h"
#include "common/protocol/FileDigest.h"
#include "common/protocol/ReleaseSigning.h"

#include <gtest/gtest.h>

namespace qiwu::protocol {
namespace {

const std::string a(64, 'a');
const std::string b(64, 'b');
const std::string c(64, 'c');

const std::vector<ReleasePatch> patches = {
    {"pt", a, {b, 1234}, "http://127.0.0.1:8080/files/patches/" + patchFileName(a, c)},
    {"sub\\\x81\x5C.dat", b, {c, 7}, "https://updates.example.com/p/" + patchFileName(b, c)},
};

TEST(ReleasePatches, AreReadBackAsWritten) {
    const auto block = composePatchesBlock(patches);
    ASSERT_TRUE(block.ok()) << block.error;
    EXPECT_EQ(parseReleasePatches("[up]\r\nx|y|z\r\n[/up]\r\n" + block.value + "[sign]\r\n"), patches);
    EXPECT_EQ(composePatchesBlock({}).value, "");
    EXPECT_EQ(patchFileName(a, b), a + "-" + b + ".patch");
}

TEST(ReleasePatches, ReadersThatKnowNothingOfThemPassThemOver) {
    const auto key = SigningKey::generate().value;
    const ReleaseTexts texts{"1.0", "msg"};
    const std::vector<ReleaseFile> files = {{"platform", "3cd24fb0d6963f7d", FileCheck{c, 10}}};
    const auto plain = composeUnitManifest(texts, "http://127.0.0.1:8080/files/", files, "platform");
    ASSERT_TRUE(plain.ok()) << plain.error;
    const auto withPatches = signManifest(plain.value + composePatchesBlock(patches).value,
                                          {"pt", 7, parseUtcTime("2030-01-01T00:00:00Z")}, *key);
    ASSERT_TRUE(withPatches.ok()) << withPatches.error;

    EXPECT_EQ(parseManifest(withPatches.value), parseManifest(plain.value));
    EXPECT_EQ(parseFileChecks(withPatches.value), parseFileChecks(plain.value));
    const auto verified = verifyManifest(withPatches.value, {key->publicKey()});
    ASSERT_TRUE(verified);
    EXPECT_EQ(parseReleasePatches(verified->signedPart), patches);
}

TEST(ReleasePatches, MalformedLinesAreDropped) {
    const std::string good = "pt|" + a + "|" + b + "|12|http://h/p";
    const struct Case {
        const char* name;
        std::string line;
    } cases[] = {
        {"too few fields", "pt|" + a + "|" + b + "|12"},
        {"too many fields", good + "|x"},
        {"no entry name", "|" + a + "|" + b + "|12|http://h/p"},
        {"an upper-case digest", "pt|" + std::string(64, 'A') + "|" + b + "|12|http://h/p"},
        {"a short digest", "pt|" + a.substr(1) + "|" + b + "|12|http://h/p"},
        {"a size with a sign", "pt|" + a + "|" + b + "|-12|http://h/p"},
        {"no address", "pt|" + a + "|" + b + "|12|"},
        {"a relative address", "pt|" + a + "|" + b + "|12|/files/p"},
    };
    for (const Case& bad : cases) {
        SCOPED_TRACE(bad.name);
        const auto read =
            parseReleasePatches("[patches]\r\n" + bad.line + "\r\n" + good + "\r\n[/patches]\r\n");
        ASSERT_EQ(read.size(), 1u);
        EXPECT_EQ(read[0].address, "http://h/p");
    }
    EXPECT_TRUE(parseReleasePatches("[up]\r\n" + good + "\r\n[/up]\r\n").empty());
}

TEST(ReleasePatches, ALineTheBlockCannotCarryIsRefused) {
    for (const ReleasePatch& patch :
         {ReleasePatch{"a|b", a, {b, 1}, "http://h/p"}, ReleasePatch{"a\r\nb", a, {b, 1}, "http://h/p"},
          ReleasePatch{"pt", "xyz", {b, 1}, "http://h/p"},
          ReleasePatch{"pt", a, {b, 1}, "http://h/[/patches]"}}) {
        EXPECT_FALSE(composePatchesBlock({patch}).ok()) << patch.entryName;
    }
}

} // namespace
} // namespace qiwu::protocol
