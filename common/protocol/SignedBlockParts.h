// What the reading and the signing of signed manifests share inside the protocol library: the lines of
// the signed block, base64 in its one canonical spelling, and the Ed25519 primitives, which each
// system takes from its own crypto library (Ed25519OpenSsl.cpp, Ed25519Gcrypt.cpp).
#pragma once

#include "common/protocol/ReleaseSignature.h"

#include <optional>
#include <string>
#include <string_view>

namespace qiwu::protocol::signed_block {

inline constexpr std::size_t signatureBytes = 64;
inline constexpr std::size_t keyIdDigits = 16;

inline constexpr std::string_view signedBlockStart = "[sign]\r\n";
inline constexpr std::string_view signedBlockEnd = "[/sign]\r\n";
inline constexpr std::string_view signatureLinePrefix = "signature=";
inline constexpr std::string_view unitName = "unit";
inline constexpr std::string_view sequenceName = sequenceLineName;
inline constexpr std::string_view expiresName = expiresLineName;
inline constexpr std::string_view rolloutName = rolloutLineName;
inline constexpr std::string_view keyName = "key";
inline constexpr std::string_view sha256Name = "sha256";
inline constexpr std::string_view sizeName = "size";

// Padded base64 (RFC 4648, standard alphabet).
std::string base64Encode(std::string_view bytes);
// Exactly expectedBytes bytes from their canonical, padded base64; nothing for any other text, so
// that one key or signature has one spelling.
std::optional<std::string> base64Decode(std::string_view text, std::size_t expectedBytes);

// True when the crypto library takes the raw bytes as an Ed25519 public key.
bool isEd25519PublicKey(const PublicKey& key);
// True when signature is a valid Ed25519 signature of message under key.
bool ed25519Verifies(const PublicKey& key, std::string_view message, std::string_view signature);

} // namespace qiwu::protocol::signed_block
