// Delta patches: the new content of a file rebuilt from the content a user already has, so that a
// small change to a large program costs a small download. The maker's release tool makes them, the
// updater applies them; the result is always checked against the signed size and SHA-256 of the new
// content, so a wrong patch costs the whole file, never a wrong install.
//
// A patch is a header and three xz streams:
//   "QWPATCH1"                                 8 bytes
//   old size, new size                         u64 each, little-endian
//   control, diff, extra                       u64 each: the sizes of the three compressed streams
// then the three streams in that order. The control stream is a run of steps of three u64 each
// (copy, insert, seek; seek zigzag-coded as it may be negative): copy bytes of the old content from
// the old cursor, each added to the next byte of the diff stream; then insert bytes of the extra
// stream as they stand; then move the old cursor by seek. Only the first step may copy and insert
// nothing, so every later step writes something.
//
// Code that moved keeps most of its bytes and changes the addresses it holds by the same small
// amounts, so the diff stream is mostly zeros and a few repeated differences: it compresses far better
// than the new content itself.
#pragma once

#include "common/os/FileSystem.h"
#include "common/text/TextOps.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace qiwu::delta {

inline constexpr std::string_view patchMagic = "QWPATCH1";

// Each stream's window is bounded (control 4 MiB, diff 32 MiB, extra 24 MiB), so applying a patch
// needs at most that much memory beyond its buffers, whatever the size of the file.
inline constexpr std::uint64_t controlWindowBytes = 4u << 20;
inline constexpr std::uint64_t diffWindowBytes = 32u << 20;
inline constexpr std::uint64_t extraWindowBytes = 24u << 20;

// The patch that turns oldContent into newContent; nothing when the old content is too large to
// index (2 GiB or more) or compression fails. Linux edition only, where the release tool runs.
std::optional<text::Bytes> makePatch(std::string_view oldContent, std::string_view newContent);

// A file the patch reads at the offsets it needs, with its size.
struct PatchInput {
    const os::ReadableFile& file;
    std::uint64_t size;
};

enum class PatchOutcome {
    Applied,
    // The patch is damaged or not one of ours, or it was made from another old content (its old size
    // differs): the caller takes the whole file.
    Malformed,
    // The old content or the patch could not be read.
    ReadFailed,
    // write returned false.
    WriteFailed,
};

// Rebuilds the new content from oldContent and patch, handing it to write in pieces, in order. The old
// content and the patch are read piece by piece, so memory stays within the streams' windows and a
// few buffers whatever the sizes. Even Applied only says the patch was well formed: the caller checks
// the result against the digest it expects.
PatchOutcome applyPatch(PatchInput oldContent, PatchInput patch,
                        const std::function<bool(std::string_view)>& write);

} // namespace qiwu::delta
