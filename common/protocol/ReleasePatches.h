// The delta patches a signed unit manifest offers: for an entry, the patch that turns a content a user
// may have (named by its SHA-256) into the entry's content. They stand in a block of their own between
// the entries and the signed block, which the plain readers never look at, so a reader that knows
// nothing of patches still sees every entry whole:
//
//   [patches]
//   <entry name>|<SHA-256 of the old content>|<SHA-256 of the patch>|<size of the patch>|<address>
//   [/patches]
//
// Only a manifest whose signature verified may be read for patches: what a patch makes is trusted only
// once it matches the entry's signed SHA-256, so the patch list must be the maker's too.
#pragma once

#include "common/protocol/UpdateManifest.h"

#include <string_view>
#include <vector>

namespace qiwu::protocol {

inline constexpr std::string_view patchesStartMarker = "[patches]";
inline constexpr std::string_view patchesEndMarker = "[/patches]";

struct ReleasePatch {
    // The entry's name exactly as its line in "[up]" writes it (a path, or the program's keyword).
    text::Text entryName;
    // The SHA-256 of the content the patch starts from.
    std::string fromSha256;
    // The patch file's own size and SHA-256, checked as it downloads.
    FileCheck patch;
    std::string address;

    bool operator==(const ReleasePatch&) const = default;
};

// The file name a patch is published under: it names both contents, so an address never serves two
// patches and may be cached for ever.
std::string patchFileName(std::string_view fromSha256, std::string_view toSha256);

// The patch lines of a signed part, in order; a line that is not wholly of the form above is passed
// over, and a manifest without the block has none.
std::vector<ReleasePatch> parseReleasePatches(std::string_view signedPart);

// The block for a manifest's text, to stand after its entries; empty for no patches. Fails for a name
// or address that the line cannot carry.
Checked<text::Text> composePatchesBlock(const std::vector<ReleasePatch>& patches);

} // namespace qiwu::protocol
