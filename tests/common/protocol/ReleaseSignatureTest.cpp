// Signed manifests: keys, the signed form, what the plain readers make of it, and which manifests
// the verifier and the release checks let through.
#include "common/protocol/ReleaseSignature.h"
#include "common/protocol/FileDigest.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qiwu::protocol {
namespace {

using namespace std::string_literals;

std::shared_ptr<const SigningKey> newKey() {
    Checked<std::shared_ptr<const SigningKey>> key = SigningKey::generate();
    EXPECT_TRUE(key.ok()) << key.error;
    return key.value;
}

const std::string baseUrl = "http://127.0.0.1:8080/files/platform/";
const ReleaseTexts texts{"1.0", "\xD5\xFD\xD4\xDA\xB8\xFC\xD0\xC2"};
// 乗 ends in a backslash byte and 亅 in a bar byte; a file in a sub-folder; the program.
const std::vector<ReleaseFile> plainFiles = {{"\x81\x5C.dat", "7cb7938d525a2f31", std::nullopt},
                                             {"sub\\a b.txt", "c0f1b6a831c399e2", std::nullopt},
                                             {"platform", "3cd24fb0d6963f7d", std::nullopt},
                                             {"\x81\x7C.txt", "6192e4007dfb496c", std::nullopt}};

std::vector<ReleaseFile> checkedFiles() {
    std::vector<ReleaseFile> files = plainFiles;
    std::uint64_t size = 1;
    for (ReleaseFile& file : files) {
        file.check = FileCheck{sha256Hex(file.path), size++ * 1000};
    }
    return files;
}

text::Text signedUnitManifest(const SigningKey& key, const ReleaseFacts& facts) {
    const Checked<text::Text> manifest = composeUnitManifest(texts, baseUrl, checkedFiles(), "platform");
    EXPECT_TRUE(manifest.ok()) << manifest.error;
    const Checked<text::Text> signedManifest = signManifest(manifest.value, facts, key);
    EXPECT_TRUE(signedManifest.ok()) << signedManifest.error;
    return signedManifest.value;
}

TEST(SignedManifest, PlainReadersGetTheSameEntriesAndTexts) {
    const auto key = newKey();
    const Checked<text::Text> plain = composeUnitManifest(texts, baseUrl, plainFiles, "platform");
    ASSERT_TRUE(plain.ok()) << plain.error;
    const text::Text signedManifest =
        signedUnitManifest(*key, {"pt", 7, parseUtcTime("2030-01-01T00:00:00Z")});
    EXPECT_EQ(parseManifest(signedManifest), parseManifest(plain.value));
    ASSERT_EQ(parseManifest(signedManifest).entries.size(), plainFiles.size());

    // The extra fields come back for each entry, in the order of the entries.
    const std::vector<std::optional<FileCheck>> checks = parseFileChecks(signedManifest);
    const std::vector<ManifestEntry> entries = parseManifest(signedManifest).entries;
    ASSERT_EQ(checks.size(), entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::string path = isProgramKeyword(entries[i].fileName) ? "platform" : entries[i].fileName;
        ASSERT_TRUE(checks[i].has_value()) << path;
        EXPECT_EQ(checks[i]->sha256, sha256Hex(path));
    }
    EXPECT_EQ(parseFileChecks(plain.value), std::vector<std::optional<FileCheck>>(plainFiles.size()));

    // The updater's manifest keeps its three-piece entry; its check travels in the signed block.
    ReleaseFile updater{"up.ryx", "3cd24fb0d6963f7d", FileCheck{sha256Hex("up"), 2}};
    const Checked<text::Text> plainUpdater = composeUpdaterManifest(texts, baseUrl, updater);
    ASSERT_TRUE(plainUpdater.ok()) << plainUpdater.error;
    const Checked<text::Text> signedUpdater =
        signManifest(plainUpdater.value, {"up", 1, std::nullopt, updater.check}, *key);
    ASSERT_TRUE(signedUpdater.ok()) << signedUpdater.error;
    EXPECT_EQ(parseUpdaterManifest(signedUpdater.value), parseUpdaterManifest(plainUpdater.value));
    EXPECT_EQ(parseUpdaterManifest(signedUpdater.value),
              (UpdaterEntry{"3cd24fb0d6963f7d", baseUrl + "up.ryx"}));
    EXPECT_EQ(parseManifest(signedUpdater.value), parseManifest(plainUpdater.value));
    const std::optional<VerifiedManifest> verified = verifyManifest(signedUpdater.value, {key->publicKey()});
    ASSERT_TRUE(verified.has_value());
    EXPECT_EQ(verified->facts.updaterFile, updater.check);
}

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
    const auto key = newKey();
    const ReleaseFacts facts{"pt", 42, std::nullopt, std::nullopt};
    const text::Text manifest = signedUnitManifest(*key, facts);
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
        const std::optional<VerifiedManifest> verified = verifyManifest(body, {key->publicKey()});
        ASSERT_EQ(verified.has_value(), tamper.verifies);
        if (verified) {
            EXPECT_EQ(verified->facts, facts);
            EXPECT_EQ(verified->signedPart, manifest.substr(0, signatureLine));
        }
    }
}

TEST(SignedManifest, VerifiesUnderAnyOfTheGivenKeysOnly) {
    const auto maker = newKey();
    const auto next = newKey();
    const auto stranger = newKey();
    const text::Text manifest = signedUnitManifest(*next, {"pt", 1, std::nullopt, std::nullopt});
    EXPECT_TRUE(verifyManifest(manifest, {next->publicKey()}));
    EXPECT_TRUE(verifyManifest(manifest, {maker->publicKey(), next->publicKey()}));
    EXPECT_FALSE(verifyManifest(manifest, {maker->publicKey(), stranger->publicKey()}));
    EXPECT_FALSE(verifyManifest(manifest, {}));

    // A stranger who names the maker's key id in a block of his own still fails the signature.
    const text::Text forged = signedUnitManifest(*stranger, {"pt", 1, std::nullopt, std::nullopt});
    std::string relabelled = forged;
    const std::size_t idAt = relabelled.find("key=") + 4;
    relabelled.replace(idAt, 16, keyId(maker->publicKey()));
    EXPECT_FALSE(verifyManifest(relabelled, {maker->publicKey()}));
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

// Signing anew keeps the plain manifest and every line of the signed block, those this version does
// not know included, but for the lines changed and the key.
TEST(SignedManifest, ResigningChangesOnlyTheLinesItSets) {
    const auto maker = newKey();
    const auto next = newKey();
    const ReleaseFile updater{"up.ryx", "3cd24fb0d6963f7d", FileCheck{sha256Hex("up"), 2}};
    const text::Text plain = composeUpdaterManifest(texts, baseUrl, updater).value;
    const text::Text original = signManifest(plain, {"up", 7, 1000, updater.check}, *maker).value;
    // As a later version would have written it, with a line this one does not know.
    const std::optional<SignedForm> originalForm = readSignedForm(original);
    ASSERT_TRUE(originalForm);
    const Checked<text::Text> withRollout = resignManifest(*originalForm, {{"rollout", "10"}}, *maker);
    ASSERT_TRUE(withRollout.ok()) << withRollout.error;
    EXPECT_FALSE(verifyManifest(withRollout.value, {maker->publicKey()}))
        << "a line the programs do not know is refused";

    const std::optional<SignedForm> form = readSignedForm(withRollout.value);
    ASSERT_TRUE(form);
    EXPECT_TRUE(form->hasUnknownLines);
    const Checked<text::Text> resigned =
        resignManifest(*form, {{sequenceLineName, "8"}, {expiresLineName, "2030-01-01T00:00:00Z"}}, *next);
    ASSERT_TRUE(resigned.ok()) << resigned.error;
    EXPECT_EQ(resigned.value.substr(0, resigned.value.find("[sign]")), plain);
    const std::string block = resigned.value.substr(resigned.value.find("[sign]"));
    EXPECT_EQ(
        block.substr(0, block.find("signature=")),
        "[sign]\r\nunit=up\r\nsequence=8\r\nexpires=2030-01-01T00:00:00Z\r\nkey=" + keyId(next->publicKey()) +
            "\r\nsha256=" + updater.check->sha256 + "\r\nsize=2\r\nrollout=10\r\n[/sign]\r\n");
    const std::optional<SignedForm> read = readSignedForm(resigned.value);
    ASSERT_TRUE(read);
    EXPECT_TRUE(signatureVerifies(*read, next->publicKey()));
    EXPECT_FALSE(signatureVerifies(*read, maker->publicKey()));
    EXPECT_EQ(read->facts, (ReleaseFacts{"up", 8, parseUtcTime("2030-01-01T00:00:00Z"), updater.check}));

    // A change the programs could not read is not signed.
    const Checked<text::Text> unreadable = resignManifest(*originalForm, {{sequenceLineName, "-1"}}, *next);
    EXPECT_FALSE(unreadable.ok());
}

TEST(ReleaseKeys, PublicKeysFromTheirBase64) {
    const auto key = newKey();
    const std::string text = publicKeyBase64(key->publicKey());
    ASSERT_EQ(text.size(), 44u);
    EXPECT_EQ(parsePublicKey(text).value, key->publicKey());

    const auto other = newKey();
    const Checked<std::vector<PublicKey>> two =
        parsePublicKeys(" " + text + " , " + publicKeyBase64(other->publicKey()));
    ASSERT_TRUE(two.ok()) << two.error;
    EXPECT_EQ(two.value, (std::vector<PublicKey>{key->publicKey(), other->publicKey()}));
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

TEST(ReleaseKeys, PrivateKeyThroughPem) {
    const auto key = newKey();
    const Checked<std::shared_ptr<const SigningKey>> loaded = SigningKey::fromPem(key->pem());
    ASSERT_TRUE(loaded.ok()) << loaded.error;
    EXPECT_EQ(loaded.value->publicKey(), key->publicKey());
    EXPECT_EQ(key->pem().rfind("-----BEGIN PRIVATE KEY-----", 0), 0u);

    // A key of another kind and a text that is no key.
    EVP_PKEY* x25519 = EVP_PKEY_Q_keygen(nullptr, nullptr, "X25519");
    ASSERT_NE(x25519, nullptr);
    BIO* bio = BIO_new(BIO_s_mem());
    ASSERT_EQ(PEM_write_bio_PrivateKey(bio, x25519, nullptr, nullptr, 0, nullptr, nullptr), 1);
    char* data = nullptr;
    const std::string otherPem(data, static_cast<std::size_t>(BIO_get_mem_data(bio, &data)));
    BIO_free(bio);
    EVP_PKEY_free(x25519);
    EXPECT_FALSE(SigningKey::fromPem(otherPem).ok());
    EXPECT_FALSE(SigningKey::fromPem("-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n").ok());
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

// Found by fuzzing: an expiry outside the years 0 to 9999 was signed as a line the verifier refuses,
// so the release tool made a manifest that no program would ever accept.
TEST(ReleaseTimes, AnExpiryTheFormCannotSpellIsNotSigned) {
    const std::shared_ptr<const SigningKey> key = newKey();
    for (const std::int64_t expiresAt : {std::int64_t{253402300800}, std::int64_t{-62167219201}, INT64_MAX}) {
        SCOPED_TRACE(expiresAt);
        const Checked<text::Text> signedManifest =
            signManifest("[up]\r\n[/up]\r\n", {"pt", 1, expiresAt, std::nullopt}, *key);
        EXPECT_FALSE(signedManifest.ok());
        EXPECT_NE(signedManifest.error.find("expiry"), std::string::npos) << signedManifest.error;
    }
    EXPECT_TRUE(
        signManifest("[up]\r\n[/up]\r\n", {"pt", 1, std::int64_t{253402300799}, std::nullopt}, *key).ok());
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
