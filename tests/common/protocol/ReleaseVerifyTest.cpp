// What the verifier of every build must do with signed manifests, on a manifest the Linux build's
// signer made (SignedFixture.h): which manifests verify under which keys, the keys' text form, the
// release checks and times, and the Ed25519 primitive itself against the published vectors.
#include "common/protocol/ReleaseSignature.h"
#include "common/protocol/SignedBlockParts.h"
#include "tests/common/protocol/SignedFixture.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace qiwu::protocol {
namespace {

using namespace std::string_literals;

struct TamperCase {
    const char* name;
    std::function<std::string(std::string)> change;
    bool verifies;
};

std::string flipAt(std::string text, std::size_t at) {
    text[at] = static_cast<char>(text[at] ^ 0x01);
    return text;
}

TEST(SignedManifest, OnlyTheUntouchedManifestVerifies) {
    const PublicKey key = parsePublicKey(fixture::makerPublicKey).value;
    const ReleaseFacts& facts = fixture::facts;
    const text::Text manifest = fixture::signedManifest();
    const auto signatureLine = manifest.rfind("signature=");
    const TamperCase cases[] = {
        {"Intact", [](std::string m) { return m; }, true},
        {"VersionByteFlipped", [](std::string m) { return flipAt(m, m.find("1.0")); }, false},
        {"EntryByteFlipped", [](std::string m) { return flipAt(m, m.find("files/platform")); }, false},
        {"UnitFlipped", [](std::string m) { return flipAt(m, m.find("unit=pt") + 5); }, false},
        {"SequenceFlipped", [](std::string m) { return flipAt(m, m.find("sequence=42") + 10); }, false},
        {"SignatureFlipped", [&](std::string m) { return flipAt(m, signatureLine + 20); }, false},
        {"SignatureRemoved", [&](std::string m) { return m.substr(0, signatureLine); }, false},
        {"SignedBlockAndSignatureRemoved", [](std::string m) { return m.substr(0, m.find("[sign]")); },
         false},
        {"EntrySha256Changed",
         [](std::string m) { return flipAt(m, m.find("|", m.find("files/platform")) + 1); }, false},
        {"LineAppended", [](std::string m) { return m + "[up]\r\nx|y|z\r\n"; }, false},
        {"ZeroByteAppended", [](std::string m) { return m + "\0"s; }, false},
        {"LastLineBreakRemoved", [](std::string m) { return m.substr(0, m.size() - 2); }, false},
    };
    for (const TamperCase& tamper : cases) {
        SCOPED_TRACE(tamper.name);
        const std::string body = tamper.change(manifest);
        const std::optional<VerifiedManifest> verified = verifyManifest(body, {key});
        ASSERT_EQ(verified.has_value(), tamper.verifies);
        if (verified) {
            EXPECT_EQ(verified->facts, facts);
            EXPECT_EQ(verified->signedPart, manifest.substr(0, signatureLine));
        }
    }
}

TEST(SignedManifest, TheFixtureVerifiesUnderItsMakersKeyOnly) {
    const text::Text manifest = fixture::signedManifest();
    const PublicKey maker = parsePublicKey(fixture::makerPublicKey).value;
    const PublicKey other = parsePublicKey(fixture::otherPublicKey).value;
    EXPECT_TRUE(verifyManifest(manifest, {other, maker}));
    EXPECT_FALSE(verifyManifest(manifest, {other}));
    EXPECT_FALSE(verifyManifest(manifest, {}));
    // Another key under the maker's key id still fails the signature.
    const std::optional<SignedForm> form = readSignedForm(manifest);
    ASSERT_TRUE(form);
    EXPECT_TRUE(signatureVerifies(*form, maker));
    EXPECT_FALSE(signatureVerifies(*form, other));
}

std::string fromHex(std::string_view hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return bytes;
}

// A message past 64 KiB, as the manifest of a unit of some hundred files is: 100000 bytes, byte i
// being 7i mod 251.
std::string longMessage() {
    std::string message(100000, '\0');
    for (std::size_t i = 0; i < message.size(); ++i) {
        message[i] = static_cast<char>(i * 7 % 251);
    }
    return message;
}

// RFC 8032, section 7.1, tests 1 to 3, and test 1's key over a long message (signed by OpenSSL): each
// signature verifies under its key and message only.
TEST(Ed25519, PublishedVectorsVerifyAndNothingElse) {
    struct Vector {
        std::string key;
        std::string message;
        std::string signature;
    };
    const Vector vectors[] = {
        {fromHex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a"), "",
         fromHex("e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf"
                 "9b46bd25bf5f0595bbe24655141438e7a100b")},
        {fromHex("3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c"), fromHex("72"),
         fromHex("92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f"
                 "11d8c387b2eaeb4302aeeb00d291612bb0c00")},
        {fromHex("fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025"), fromHex("af82"),
         fromHex("6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984"
                 "dc6594a7c15e9716ed28dc027beceea1ec40a")},
        {fromHex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a"), longMessage(),
         fromHex(
             "a8f33b628586a202e7163c1774d4a77c8050d6f469078afbb2871f778d581731b1db1fdbae5908886f0d0ddf9139"
             "8bbe11787dd6f027113654445ab2d2407105")},
    };
    const auto keyOf = [](const std::string& raw) {
        PublicKey key;
        std::copy(raw.begin(), raw.end(), key.raw.begin());
        return key;
    };
    const auto flipped = [](std::string bytes, std::size_t at) {
        bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
        return bytes;
    };
    for (std::size_t i = 0; i < std::size(vectors); ++i) {
        SCOPED_TRACE(i + 1);
        const Vector& v = vectors[i];
        const PublicKey key = keyOf(v.key);
        EXPECT_TRUE(signed_block::isEd25519PublicKey(key));
        EXPECT_TRUE(signed_block::ed25519Verifies(key, v.message, v.signature));
        EXPECT_FALSE(signed_block::ed25519Verifies(key, v.message + "x", v.signature));
        EXPECT_FALSE(signed_block::ed25519Verifies(key, v.message, flipped(v.signature, 0))) << "a changed R";
        EXPECT_FALSE(signed_block::ed25519Verifies(key, v.message, flipped(v.signature, 40)))
            << "a changed S";
        EXPECT_FALSE(signed_block::ed25519Verifies(key, v.message, v.signature.substr(0, 63)));
        EXPECT_FALSE(signed_block::ed25519Verifies(keyOf(vectors[(i + 1) % 3].key), v.message, v.signature));
    }
}

TEST(ReleaseCheck, UnitSequenceAndExpiry) {
    const std::int64_t now = *parseUtcTime("2026-06-01T12:00:00Z");
    struct Case {
        const char* name;
        ReleaseFacts facts;
        std::string_view unit;
        std::optional<std::uint64_t> last;
        Refusal expected;
    };
    const std::int64_t later = now + 3600;
    const Case cases[] = {
        {"FirstRelease", {"pt", 5, later, std::nullopt}, "pt", std::nullopt, Refusal::None},
        {"SameSequenceAgain", {"pt", 5, later, std::nullopt}, "pt", 5, Refusal::None},
        {"Later", {"pt", 6, later, std::nullopt}, "pt", 5, Refusal::None},
        {"Lower", {"pt", 4, later, std::nullopt}, "pt", 5, Refusal::Rollback},
        {"AnotherApplication", {"shop", 5, later, std::nullopt}, "tool", std::nullopt, Refusal::WrongUnit},
        {"LauncherForApplication", {"pt", 5, later, std::nullopt}, "tool", std::nullopt, Refusal::WrongUnit},
        {"ExpiresLater", {"pt", 5, now + 1, std::nullopt}, "pt", std::nullopt, Refusal::None},
        {"ExpiresNow", {"pt", 5, now, std::nullopt}, "pt", std::nullopt, Refusal::Expired},
        {"Expired", {"pt", 5, now - 3600, std::nullopt}, "pt", std::nullopt, Refusal::Expired},
        // A manifest that never expires could be replayed for ever, keeping every later release away.
        {"NeverExpires", {"pt", 5, std::nullopt, std::nullopt}, "pt", std::nullopt, Refusal::NoExpiry},
        {"NeverExpiresLater", {"pt", 6, std::nullopt, std::nullopt}, "pt", 5, Refusal::NoExpiry},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(checkRelease(c.facts, c.unit, c.last, now), c.expected);
    }
}

TEST(ReleaseKeys, PublicKeysFromTheirBase64) {
    const std::string text(fixture::makerPublicKey);
    const Checked<PublicKey> key = parsePublicKey(text);
    ASSERT_TRUE(key.ok()) << key.error;
    EXPECT_EQ(publicKeyBase64(key.value), text);
    const PublicKey other = parsePublicKey(fixture::otherPublicKey).value;
    EXPECT_NE(other, key.value);

    const Checked<std::vector<PublicKey>> two =
        parsePublicKeys(" " + text + " , " + std::string(fixture::otherPublicKey));
    ASSERT_TRUE(two.ok()) << two.error;
    EXPECT_EQ(two.value, (std::vector<PublicKey>{key.value, other}));
    EXPECT_TRUE(parsePublicKeys("  ").value.empty());

    // The last digit carries four bits of the key and two unused ones, which must be zero.
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string unusedBitSet = text;
    unusedBitSet[42] = alphabet[alphabet.find(text[42]) ^ 1];
    for (const std::string& bad : {text.substr(0, 43), text + "=", "!" + text.substr(1), unusedBitSet,
                                   text + ",", std::string(44, 'A')}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(parsePublicKeys(bad).ok());
    }
}

TEST(ReleaseTimes, OnlyRealUtcTimesInTheOneForm) {
    EXPECT_EQ(parseUtcTime("1970-01-01T00:00:00Z"), 0);
    EXPECT_EQ(parseUtcTime("2026-12-14T03:21:16Z"), 1797218476);
    EXPECT_EQ(formatUtcTime(1797218476), "2026-12-14T03:21:16Z");
    for (const char* bad : {"2026-02-30T00:00:00Z", "2026-12-14 03:21:16Z", "2026-12-14T03:21:16",
                            "2026-12-14", "2026-12-14T24:00:00Z", "+026-12-14T03:21:16Z"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(parseUtcTime(bad).has_value());
    }
}

// Found by fuzzing: the years before 1000 were written with fewer than four digits, and the last second
// of 1969 (-1, timegm's failure value) did not read, so neither time read back as written.
TEST(ReleaseTimes, EveryTimeOfTheFormReadsBackAsWritten) {
    for (const char* time :
         {"0228-10-01T15:00:00Z", "0000-01-01T00:00:00Z", "1969-12-31T23:59:59Z", "9999-12-31T23:59:59Z"}) {
        SCOPED_TRACE(time);
        const std::optional<std::int64_t> seconds = parseUtcTime(time);
        ASSERT_TRUE(seconds.has_value());
        EXPECT_EQ(formatUtcTime(*seconds), time);
    }
    EXPECT_EQ(parseUtcTime("1969-12-31T23:59:59Z"), -1);
    EXPECT_EQ(formatUtcTime(253402300800), "");
}

TEST(FileCheck, StreamedSha256AndSizeOfAFile) {
    const test::TempFolder folder;
    const std::string content = "abc"s + std::string(3 * fileDigestPieceBytes / 2, '\0');
    test::writeNative(folder.native() / "f", content);
    const std::optional<FileCheck> check = nativeFileCheck((folder.native() / "f").string());
    ASSERT_TRUE(check.has_value());
    EXPECT_EQ(*check, (FileCheck{sha256Hex(content), content.size()}));
    EXPECT_TRUE(matchesFileCheck(content, *check));
    EXPECT_FALSE(matchesFileCheck(content + "x", *check));
    // FIPS 180-2, appendix B.1.
    EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_FALSE(nativeFileCheck((folder.native() / "missing").string()).has_value());
    EXPECT_FALSE(nativeFileCheck(folder.native().string()).has_value());
}

} // namespace
} // namespace qiwu::protocol
