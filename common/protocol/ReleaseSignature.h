// Signed manifests: the maker signs each manifest (ReleaseSigning.h) with an Ed25519 key the update server
// never holds, and the programs accept a manifest only when it verifies under one of the public keys they
// were given. The signature travels in lines after the entries block that the plain manifest readers never
// look at, so a reader that knows nothing of signatures gets the same entries and texts from a signed
// manifest as from the unsigned one:
//
//   [v]1.0[/v]
//   [w]...[/w]
//   [up]
//   pt|<short md5>|<address>|<sha-256>|<size>
//   [/up]
//   [sign]
//   unit=pt
//   sequence=1765700000
//   expires=2027-01-01T00:00:00Z
//   key=<key id>
//   rollout=25
//   [/sign]
//   signature=<base64 of the 64-byte Ed25519 signature over every byte before this line>
//
// "rollout=" is optional: a release offered to a share of the installs first (see ReleaseFacts).
//
// The updater's own manifest keeps its one-line entry (its reader wants exactly three fields), so the
// SHA-256 and size of "up.ryx" stand in the signed block as "sha256=" and "size=" lines instead.
#pragma once

#include "common/protocol/UpdateManifest.h"

#include <array>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qiwu::protocol {

inline constexpr std::size_t publicKeyBytes = 32;

// An Ed25519 public key as its raw 32 bytes.
struct PublicKey {
    std::array<unsigned char, publicKeyBytes> raw{};

    bool operator==(const PublicKey&) const = default;
};

// The base64 of the raw 32 bytes, as the maker publishes a key and the settings carry it.
Checked<PublicKey> parsePublicKey(std::string_view base64);
// A comma-separated list of such keys, blanks around each ignored; the empty text is the empty list.
Checked<std::vector<PublicKey>> parsePublicKeys(std::string_view commaSeparated);
std::string publicKeyBase64(const PublicKey& key);
// The keys of the "release_keys" setting: nothing when it is blank (updates are not signed), else its
// keys, or the empty list when it cannot be read, so that a mistyped key accepts nothing rather than
// everything.
std::optional<std::vector<PublicKey>> configuredReleaseKeys(std::string_view setting);
// The name a signed block gives its key: the first 16 hex digits of the SHA-256 of the raw key.
std::string keyId(const PublicKey& key);

// A release offered to every install: what a manifest without a "rollout=" line states.
inline constexpr std::uint32_t fullRollout = 100;

// What the signed block states about a manifest.
struct ReleaseFacts {
    // "pt" for the launcher, "up" for the updater, or an application key.
    std::string unit;
    // Higher for later releases; the programs refuse a manifest lower than one they accepted before.
    std::uint64_t sequence = 0;
    // Seconds since 1970 after which the manifest is refused. A manifest without one is refused too:
    // whoever captured it could otherwise serve it for ever and keep every later release away.
    std::optional<std::int64_t> expiresAt = std::nullopt;
    // For the updater's manifest only: what "up.ryx" must be.
    std::optional<FileCheck> updaterFile = std::nullopt;
    // The share of installs, in percent, that take this release now: an install whose draw (0 to 99,
    // see RolloutDraw.h) is this or more keeps the release it has, until the maker raises the share.
    std::uint32_t rolloutPercent = fullRollout;

    bool operator==(const ReleaseFacts&) const = default;
};

// The unit of the updater's own manifest.
inline constexpr std::string_view updaterUnit = "up";

// "YYYY-MM-DDTHH:MM:SSZ" in UTC as seconds since 1970, and back; empty for a time outside the years 0000
// to 9999, which the form cannot spell.
std::optional<std::int64_t> parseUtcTime(std::string_view text);
std::string formatUtcTime(std::int64_t secondsSince1970);

// Why a manifest is refused.
enum class Refusal { None, BadSignature, WrongUnit, Rollback, Expired, NoExpiry, FileMismatch };

// The reason as the updater shows and logs it, UTF-8.
std::string_view refusalText(Refusal refusal);

// A manifest whose signature verified, with what its signed block states. signedPart is the manifest
// without the signature line: the only bytes that may be read for entries.
struct VerifiedManifest {
    ReleaseFacts facts;
    std::string_view signedPart;
};

// Verifies the signature of a manifest body under one of the keys. Nothing when the body is not in
// the signed form, its block is malformed, names no given key, or the signature does not verify.
std::optional<VerifiedManifest> verifyManifest(std::string_view body, const std::vector<PublicKey>& keys);

// What a verified manifest must also satisfy before anything of it is written: its unit is the one
// being updated, its sequence is not below the highest accepted before for that unit, and it has an
// expiry that has not passed at now.
Refusal checkRelease(const ReleaseFacts& facts, std::string_view expectedUnit,
                     std::optional<std::uint64_t> lastAcceptedSequence, std::int64_t now);

// Both checks in one: the body verified and checked, or the reason it is refused.
struct ManifestVerdict {
    Refusal refusal = Refusal::None;
    std::optional<VerifiedManifest> manifest;
};
ManifestVerdict judgeManifest(std::string_view body, const std::vector<PublicKey>& keys,
                              std::string_view expectedUnit,
                              std::optional<std::uint64_t> lastAcceptedSequence, std::int64_t now);

// ---- Re-signing ----

// The names of the signed block's lines that the release tool sets when it signs a manifest anew.
inline constexpr std::string_view sequenceLineName = "sequence";
inline constexpr std::string_view expiresLineName = "expires";
inline constexpr std::string_view rolloutLineName = "rollout";

// A "name=value" line of a signed block.
struct SignedBlockLine {
    std::string_view name;
    std::string_view value;
};

// A manifest in the signed form, read without checking its signature: for the release tool, which
// signs a manifest anew, possibly with another key than the one it was signed with. Views into the
// body read.
struct SignedForm {
    // Everything before the signed block: the plain manifest with its entries.
    std::string_view manifest;
    // The block's lines in their order, lines this version does not know included.
    std::vector<SignedBlockLine> block;
    // What the lines this version knows state, and the key they name.
    ReleaseFacts facts;
    std::string keyId;
    // The programs of this version refuse a manifest whose block holds a line they do not know.
    bool hasUnknownLines = false;
    // The signed bytes and the raw signature over them.
    std::string_view signedPart;
    std::string signature;
};

// True for the name of a line of the signed block that this version reads.
bool isKnownSignedLine(std::string_view name);

// Nothing when the body is not in the signed form or a line this version knows is malformed.
std::optional<SignedForm> readSignedForm(std::string_view body);

// True when the form's signature verifies under key.
bool signatureVerifies(const SignedForm& form, const PublicKey& key);

// The size and SHA-256 of each entry line of a signed unit manifest, in the order and with the
// acceptance rules of parseManifest's entries; nothing for a line without valid fourth and fifth fields.
std::vector<std::optional<FileCheck>> parseFileChecks(std::string_view manifest);

// True when bytes have exactly the size and SHA-256 of check.
bool matchesFileCheck(std::string_view bytes, const FileCheck& check);

} // namespace qiwu::protocol
