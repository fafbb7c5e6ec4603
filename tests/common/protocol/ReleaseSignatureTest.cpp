// Signing manifests (the Linux build's release tool): keys, the signed form, what the plain readers
// make of it, and signing anew. ReleaseVerifyTest holds what every build's verifier must do.
#include "common/protocol/FileDigest.h"
#include "common/protocol/ReleaseSigning.h"
#include "tests/common/protocol/SignedFixture.h"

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
using fixture::baseUrl;
using fixture::checkedFiles;
using fixture::plainFiles;
using fixture::texts;

std::shared_ptr<const SigningKey> newKey() {
    Checked<std::shared_ptr<const SigningKey>> key = SigningKey::generate();
    EXPECT_TRUE(key.ok()) << key.error;
    return key.value;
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

// The verifiers of the other builds are tried on this fixture: it must be what the signer makes.
TEST(SignedManifest, TheSignerMakesTheFixture) {
    const Checked<std::shared_ptr<const SigningKey>> maker = SigningKey::fromPem(fixture::makerKeyPem);
    ASSERT_TRUE(maker.ok()) << maker.error;
    EXPECT_EQ(publicKeyBase64(maker.value->publicKey()), fixture::makerPublicKey);
    EXPECT_EQ(signedUnitManifest(*maker.value, fixture::facts), fixture::signedManifest());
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
    const Checked<text::Text> withLater = resignManifest(*originalForm, {{"channel", "beta"}}, *maker);
    ASSERT_TRUE(withLater.ok()) << withLater.error;
    EXPECT_FALSE(verifyManifest(withLater.value, {maker->publicKey()}))
        << "a line the programs do not know is refused";

    const std::optional<SignedForm> form = readSignedForm(withLater.value);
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
            "\r\nsha256=" + updater.check->sha256 + "\r\nsize=2\r\nchannel=beta\r\n[/sign]\r\n");
    const std::optional<SignedForm> read = readSignedForm(resigned.value);
    ASSERT_TRUE(read);
    EXPECT_TRUE(signatureVerifies(*read, next->publicKey()));
    EXPECT_FALSE(signatureVerifies(*read, maker->publicKey()));
    EXPECT_EQ(read->facts, (ReleaseFacts{"up", 8, parseUtcTime("2030-01-01T00:00:00Z"), updater.check}));

    // A change the programs could not read is not signed.
    const Checked<text::Text> unreadable = resignManifest(*originalForm, {{sequenceLineName, "-1"}}, *next);
    EXPECT_FALSE(unreadable.ok());
}

// A partial rollout is a line of the signed block; a release for everyone carries none, so that
// updaters that know no rollout still read it, and a re-signing that makes it whole takes the line away.
TEST(SignedManifest, ARolloutStandsInTheBlockOnlyWhenPartial) {
    const auto maker = newKey();
    const auto blockOf = [](const text::Text& manifest) {
        const std::string block = manifest.substr(manifest.find("[sign]"));
        return block.substr(0, block.find("signature="));
    };
    const text::Text partial = signedUnitManifest(*maker, {"pt", 7, 2000000000, std::nullopt, 25});
    EXPECT_NE(blockOf(partial).find("\r\nrollout=25\r\n"), std::string::npos) << blockOf(partial);
    const std::optional<VerifiedManifest> verified = verifyManifest(partial, {maker->publicKey()});
    ASSERT_TRUE(verified);
    EXPECT_EQ(verified->facts.rolloutPercent, 25u);

    const text::Text whole = signedUnitManifest(*maker, {"pt", 7, 2000000000});
    EXPECT_EQ(blockOf(whole).find("rollout="), std::string::npos) << blockOf(whole);
    EXPECT_EQ(verifyManifest(whole, {maker->publicKey()})->facts.rolloutPercent, fullRollout);
    EXPECT_FALSE(signManifest("[up]\r\n[/up]\r\n", {"pt", 7, 2000000000, std::nullopt, 101}, *maker).ok());

    // Shares that are none are malformed lines: the block does not read.
    for (const char* share : {"101", "-1", "", "25%", "1e2"}) {
        SCOPED_TRACE(share);
        std::string changed = partial;
        changed.replace(changed.find("rollout=25"), 10, "rollout=" + std::string(share));
        EXPECT_FALSE(readSignedForm(changed));
    }

    const std::optional<SignedForm> form = readSignedForm(partial);
    ASSERT_TRUE(form);
    const Checked<text::Text> raised = resignManifest(*form, {{rolloutLineName, "60"}}, *maker);
    ASSERT_TRUE(raised.ok()) << raised.error;
    EXPECT_EQ(verifyManifest(raised.value, {maker->publicKey()})->facts.rolloutPercent, 60u);
    const Checked<text::Text> full = resignManifest(*form, {{rolloutLineName, ""}}, *maker);
    ASSERT_TRUE(full.ok()) << full.error;
    EXPECT_EQ(blockOf(full.value), blockOf(whole));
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

} // namespace
} // namespace qiwu::protocol
