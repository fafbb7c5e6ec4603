#include "common/protocol/FileDigest.h"

#include "common/text/HexDigits.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace qiwu::protocol {

namespace {

// Owns one EVP_MD_CTX; a null context (allocation failure) is a valid state that callers test for.
class DigestContext {
public:
    DigestContext() : m_context(EVP_MD_CTX_new()) {}
    ~DigestContext() { EVP_MD_CTX_free(m_context); }

    DigestContext(const DigestContext&) = delete;
    DigestContext& operator=(const DigestContext&) = delete;
    DigestContext(DigestContext&& other) noexcept : m_context(std::exchange(other.m_context, nullptr)) {}
    DigestContext& operator=(DigestContext&& other) noexcept {
        std::swap(m_context, other.m_context);
        return *this;
    }

    EVP_MD_CTX* get() const { return m_context; }
    explicit operator bool() const { return m_context != nullptr; }

private:
    EVP_MD_CTX* m_context;
};

constexpr unsigned int md5Size = 16;
// Digest bytes 5 to 12 are the short form, i.e. hex digits 9 to 24.
constexpr std::size_t shortFormFirstByte = 4;
constexpr std::size_t shortFormByteCount = 8;

constexpr unsigned int sha256Size = 32;

// The digest in hexadecimal once all the bytes have gone into the context; empty on failure or when
// the digest is not expectedSize bytes long. length 16 takes the short form of an MD5 digest.
text::Text finishHex(EVP_MD_CTX* context, int length, unsigned int expectedSize = md5Size) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int digestSize = 0;
    if (EVP_DigestFinal_ex(context, digest.data(), &digestSize) != 1 || digestSize != expectedSize) {
        return {};
    }
    std::size_t first = 0;
    std::size_t count = digestSize;
    if (length == shortDigestLength) {
        first = shortFormFirstByte;
        count = shortFormByteCount;
    }
    text::Text hex;
    hex.reserve(count * 2);
    for (std::size_t i = first; i < first + count; ++i) {
        text::appendHexByte(hex, digest[i]);
    }
    return hex;
}

enum class FileFeed { Done, Unreadable, DigestFailed };

// Feeds the whole content of a regular file into the context. Unreadable when the file cannot be
// opened or a read fails; what went in before then is left for the caller to discard. size counts
// the bytes that went in.
FileFeed digestFile(EVP_MD_CTX* context, const std::string& nativePath, std::uint64_t& size) {
    size = 0;
    bool digestFailed = false;
    std::vector<char> piece(fileDigestPieceBytes);
    const bool read = os::readNativeContent(nativePath, piece, [&](std::string_view bytes) {
                          digestFailed = EVP_DigestUpdate(context, bytes.data(), bytes.size()) != 1;
                          size += bytes.size();
                          return !digestFailed;
                      }).has_value();
    return digestFailed ? FileFeed::DigestFailed : read ? FileFeed::Done : FileFeed::Unreadable;
}

} // namespace

text::Text md5Hex(std::string_view bytes, int length) {
    DigestContext context;
    if (!context) {
        return {};
    }
    // EVP_DigestUpdate takes a size_t, so even a file of a gigabyte goes in one call. Under OpenSSL 3
    // the init step fetches MD5 from a provider and fails when no provider offers it (a FIPS-only
    // configuration, for instance); that is the failure the caller sees as the empty text.
    if (EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1 ||
        EVP_DigestUpdate(context.get(), bytes.data(), bytes.size()) != 1) {
        return {};
    }
    return finishHex(context.get(), length);
}

text::Text nativeFileMd5Hex(const std::string& nativePath, int length) {
    DigestContext context;
    if (!context || EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1) {
        return {};
    }
    std::uint64_t size = 0;
    switch (digestFile(context.get(), nativePath, size)) {
    case FileFeed::Done:
        break;
    case FileFeed::DigestFailed:
        return {};
    case FileFeed::Unreadable:
        // Whatever was read goes: an unreadable file counts as empty, so the digest starts afresh.
        if (EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1) {
            return {};
        }
        break;
    }
    return finishHex(context.get(), length);
}

text::Text sha256Hex(std::string_view bytes) {
    DigestContext context;
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1 ||
        EVP_DigestUpdate(context.get(), bytes.data(), bytes.size()) != 1) {
        return {};
    }
    return finishHex(context.get(), 0, sha256Size);
}

struct ContentDigests::Contexts {
    DigestContext md5;
    DigestContext sha256;
};

ContentDigests::ContentDigests(DigestKinds kinds)
    : m_contexts(std::make_unique<Contexts>()), m_withMd5(kinds != DigestKinds::Sha256),
      m_withSha256(kinds != DigestKinds::Md5) {
    reset();
}

ContentDigests::~ContentDigests() = default;

void ContentDigests::reset() {
    m_size = 0;
    m_failed = !m_contexts->md5 || !m_contexts->sha256 ||
               (m_withMd5 && EVP_DigestInit_ex(m_contexts->md5.get(), EVP_md5(), nullptr) != 1) ||
               (m_withSha256 && EVP_DigestInit_ex(m_contexts->sha256.get(), EVP_sha256(), nullptr) != 1);
}

void ContentDigests::add(std::string_view piece) {
    m_size += piece.size();
    if (!m_failed &&
        ((m_withMd5 && EVP_DigestUpdate(m_contexts->md5.get(), piece.data(), piece.size()) != 1) ||
         (m_withSha256 && EVP_DigestUpdate(m_contexts->sha256.get(), piece.data(), piece.size()) != 1))) {
        m_failed = true;
    }
}

namespace {

// The digest so far, from a copy of the context so that more may be added afterwards.
text::Text digestSoFar(const DigestContext& context, bool failed, int length, unsigned int size) {
    DigestContext copy;
    if (failed || !copy || EVP_MD_CTX_copy_ex(copy.get(), context.get()) != 1) {
        return {};
    }
    return finishHex(copy.get(), length, size);
}

} // namespace

text::Text ContentDigests::shortMd5() const {
    return m_withMd5 ? digestSoFar(m_contexts->md5, m_failed, shortDigestLength, md5Size) : text::Text{};
}

text::Text ContentDigests::sha256() const {
    return m_withSha256 ? digestSoFar(m_contexts->sha256, m_failed, 0, sha256Size) : text::Text{};
}

std::optional<FileCheck> nativeFileCheck(const std::string& nativePath) {
    DigestContext context;
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
        return std::nullopt;
    }
    std::uint64_t size = 0;
    if (digestFile(context.get(), nativePath, size) != FileFeed::Done) {
        return std::nullopt;
    }
    text::Text hex = finishHex(context.get(), 0, sha256Size);
    if (hex.empty()) {
        return std::nullopt;
    }
    return FileCheck{std::move(hex), size};
}

bool isSha256Hex(std::string_view text) {
    return text.size() == 64 && std::all_of(text.begin(), text.end(), text::isLowerHexDigit);
}

} // namespace qiwu::protocol
