#include "updater/FileDigest.h"

#include <openssl/evp.h>

#include <array>
#include <utility>

namespace qiwu::updater {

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

constexpr std::string_view hexDigits = "0123456789abcdef";
constexpr unsigned int md5Size = 16;
// Digest bytes 5 to 12 are the short form, i.e. hex digits 9 to 24.
constexpr std::size_t shortFormFirstByte = 4;
constexpr std::size_t shortFormByteCount = 8;

} // namespace

text::Text md5Hex(std::string_view bytes, int length) {
    DigestContext context;
    if (!context) {
        return {};
    }
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int digestSize = 0;
    // EVP_DigestUpdate takes a size_t, so even a file of a gigabyte goes in one call. Under OpenSSL 3
    // the init step fetches MD5 from a provider and fails when no provider offers it (a FIPS-only
    // configuration, for instance); that is the failure the caller sees as the empty text.
    if (EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1 ||
        EVP_DigestUpdate(context.get(), bytes.data(), bytes.size()) != 1 ||
        EVP_DigestFinal_ex(context.get(), digest.data(), &digestSize) != 1 || digestSize != md5Size) {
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
        hex.push_back(hexDigits[digest[i] >> 4]);
        hex.push_back(hexDigits[digest[i] & 0x0F]);
    }
    return hex;
}

} // namespace qiwu::updater
