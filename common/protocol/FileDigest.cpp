#include "common/protocol/FileDigest.h"

#include "common/protocol/DigestPrimitive.h"
#include "common/text/HexDigits.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace qiwu::protocol {

namespace {

using digest::Algorithm;
using digest::Running;

// Digest bytes 5 to 12 are the short form, i.e. hex digits 9 to 24.
constexpr std::size_t shortFormFirstByte = 4;
constexpr std::size_t shortFormByteCount = 8;

// The digest so far in hexadecimal; empty on failure or when the digest is not expectedSize bytes
// long. length 16 takes the short form of an MD5 digest.
text::Text hexOf(const Running& running, int length, std::size_t expectedSize) {
    const std::string digest = running.bytes();
    if (digest.size() != expectedSize) {
        return {};
    }
    std::size_t first = 0;
    std::size_t count = digest.size();
    if (length == shortDigestLength) {
        first = shortFormFirstByte;
        count = shortFormByteCount;
    }
    text::Text hex;
    hex.reserve(count * 2);
    for (std::size_t i = first; i < first + count; ++i) {
        text::appendHexByte(hex, static_cast<unsigned char>(digest[i]));
    }
    return hex;
}

enum class FileFeed { Done, Unreadable, DigestFailed };

// Feeds the whole content of a regular file into the digest. Unreadable when the file cannot be
// opened or a read fails; what went in before then is left for the caller to discard. size counts
// the bytes that went in.
FileFeed digestFile(Running& running, const std::string& nativePath, std::uint64_t& size) {
    size = 0;
    std::vector<char> piece(fileDigestPieceBytes);
    const bool read = os::readNativeContent(nativePath, piece, [&](std::string_view bytes) {
                          running.add(bytes);
                          size += bytes.size();
                          return !running.failed();
                      }).has_value();
    return running.failed() ? FileFeed::DigestFailed : read ? FileFeed::Done : FileFeed::Unreadable;
}

} // namespace

text::Text md5Hex(std::string_view bytes, int length) {
    Running md5(Algorithm::Md5);
    md5.add(bytes);
    return hexOf(md5, length, digest::md5Bytes);
}

text::Text nativeFileMd5Hex(const std::string& nativePath, int length) {
    Running md5(Algorithm::Md5);
    std::uint64_t size = 0;
    if (digestFile(md5, nativePath, size) == FileFeed::Unreadable) {
        // Whatever was read goes: an unreadable file counts as empty, so the digest starts afresh.
        md5.restart();
    }
    return hexOf(md5, length, digest::md5Bytes);
}

text::Text sha256Hex(std::string_view bytes) {
    Running sha256(Algorithm::Sha256);
    sha256.add(bytes);
    return hexOf(sha256, 0, digest::sha256Bytes);
}

struct ContentDigests::Contexts {
    Running md5{Algorithm::Md5};
    Running sha256{Algorithm::Sha256};
};

ContentDigests::ContentDigests(DigestKinds kinds)
    : m_contexts(std::make_unique<Contexts>()), m_withMd5(kinds != DigestKinds::Sha256),
      m_withSha256(kinds != DigestKinds::Md5) {
    reset();
}

ContentDigests::~ContentDigests() = default;

void ContentDigests::reset() {
    m_size = 0;
    m_contexts->md5.restart();
    m_contexts->sha256.restart();
    m_failed = (m_withMd5 && m_contexts->md5.failed()) || (m_withSha256 && m_contexts->sha256.failed());
}

void ContentDigests::add(std::string_view piece) {
    m_size += piece.size();
    if (m_failed) {
        return;
    }
    if (m_withMd5) {
        m_contexts->md5.add(piece);
    }
    if (m_withSha256) {
        m_contexts->sha256.add(piece);
    }
    m_failed = (m_withMd5 && m_contexts->md5.failed()) || (m_withSha256 && m_contexts->sha256.failed());
}

text::Text ContentDigests::shortMd5() const {
    return m_withMd5 && !m_failed ? hexOf(m_contexts->md5, shortDigestLength, digest::md5Bytes)
                                  : text::Text{};
}

text::Text ContentDigests::sha256() const {
    return m_withSha256 && !m_failed ? hexOf(m_contexts->sha256, 0, digest::sha256Bytes) : text::Text{};
}

std::optional<FileCheck> nativeFileCheck(const std::string& nativePath) {
    Running sha256(Algorithm::Sha256);
    std::uint64_t size = 0;
    if (digestFile(sha256, nativePath, size) != FileFeed::Done) {
        return std::nullopt;
    }
    text::Text hex = hexOf(sha256, 0, digest::sha256Bytes);
    if (hex.empty()) {
        return std::nullopt;
    }
    return FileCheck{std::move(hex), size};
}

bool isSha256Hex(std::string_view text) {
    return text.size() == 64 && std::all_of(text.begin(), text.end(), text::isLowerHexDigit);
}

} // namespace qiwu::protocol
