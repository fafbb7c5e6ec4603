// Signing a published manifest anew ("qiwu-release resign"): a later sequence and a new expiry, so
// that a release stays current without being written again. Its entries, and with them its files,
// stay as they are.
#pragma once

#include "common/protocol/ReleaseSigning.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qiwu::tools {

using protocol::Checked;

struct Resigned {
    text::Text manifest;
    std::string summary;
    // What the maker should know: another key than before, lines of the signed block this version
    // does not know, kept as they were.
    std::vector<std::string> notes;
};

// What a re-signing changes besides the sequence.
struct ResignChanges {
    std::int64_t expiresAt;
    // A new share of the installs (ReleaseFacts::rolloutPercent); nothing keeps the one it has.
    std::optional<std::uint32_t> rolloutPercent = std::nullopt;
};

// The manifest body signed anew with key, with the sequence now (seconds since 1970) or, when that is
// not higher, the old sequence + 1, and the changes. Every other line of the signed block is kept.
// Fails for a body that is not a signed manifest, and for one whose signature names the key but does
// not verify under it: that manifest was changed after it was signed.
Checked<Resigned> resignRelease(std::string_view body, const protocol::SigningKey& key,
                                const ResignChanges& changes, std::int64_t now);

} // namespace qiwu::tools
