// The MD5 digest of file content as lower-case hexadecimal text, in the full 32-digit form or the
// 16-digit short form that update manifests carry.
#pragma once

#include "common/os/FileSystem.h"
#include "common/protocol/UpdateManifest.h"
#include "common/text/TextOps.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qiwu::protocol {

// The length argument of md5Hex that selects the short form.
inline constexpr int shortDigestLength = 16;

// MD5 (RFC 1321) of all the bytes, zero bytes included, as 32 lower-case hexadecimal digits; with
// length 16 only the 16 digits at positions 9 to 24 (digest bytes 5 to 12). Any other length gives
// the full form. The empty text when the crypto library cannot make the digest. Keeps no state, so it
// may be called from any thread; the bytes are read in place, never copied.
text::Text md5Hex(std::string_view bytes, int length = 0);

// How much of a file nativeFileMd5Hex reads at a time.
inline constexpr std::size_t fileDigestPieceBytes = std::size_t{1} << 20;

// md5Hex of the whole content of the file at a native path, made while reading the file piece by
// piece, so that a file of any size costs one piece of memory and is read once. A file that is
// missing, is no regular file (a folder, a device) or fails to read part-way counts as empty content,
// as a whole-file read gives it, and so has the digest of the empty message; the empty text only
// when the crypto library cannot make the digest.
text::Text nativeFileMd5Hex(const std::string& nativePath, int length = 0);

// nativeFileMd5Hex of a Windows-form path; a path with no native form counts as a missing file.
inline text::Text fileMd5Hex(std::string_view path, int length = 0) {
    return nativeFileMd5Hex(os::nativePath(path).value_or(std::string()), length);
}

// SHA-256 of all the bytes as 64 lower-case hexadecimal digits; empty when it cannot be made.
text::Text sha256Hex(std::string_view bytes);
// True for a text of that form.
bool isSha256Hex(std::string_view text);

// The size and SHA-256 of the whole content of a regular file at a native path, read piece by piece
// like nativeFileMd5Hex; nothing when the file cannot be read or the digest cannot be made.
std::optional<FileCheck> nativeFileCheck(const std::string& nativePath);

// Which digests a ContentDigests makes: each costs a pass of the processor over every byte.
enum class DigestKinds { Md5, Sha256, Md5AndSha256 };

// The size, short MD5 and SHA-256 of a content that comes piece by piece: a download is checked as
// it is written, without reading it back.
class ContentDigests {
public:
    // A digest not made is empty.
    explicit ContentDigests(DigestKinds kinds = DigestKinds::Md5AndSha256);
    ~ContentDigests();
    ContentDigests(const ContentDigests&) = delete;
    ContentDigests& operator=(const ContentDigests&) = delete;

    // Starts afresh, as for an empty content.
    void reset();
    void add(std::string_view piece);

    std::uint64_t size() const { return m_size; }
    // md5Hex(content, 16) and sha256Hex(content) of all that was added; empty when a digest cannot be
    // made.
    text::Text shortMd5() const;
    text::Text sha256() const;

private:
    struct Contexts;
    std::unique_ptr<Contexts> m_contexts;
    bool m_withMd5;
    bool m_withSha256;
    std::uint64_t m_size = 0;
    bool m_failed = false;
};

} // namespace qiwu::protocol
