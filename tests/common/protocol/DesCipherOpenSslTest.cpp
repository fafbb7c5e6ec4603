// The DES cipher against OpenSSL's, an independent oracle the Linux build has.
#include "common/protocol/DesCipher.h"
#include "tests/common/protocol/DesTestBytes.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace qiwu::protocol {
namespace {

using namespace des_test;

// OpenSSL 3 keeps single DES in its legacy provider; loading any provider explicitly stops the default
// one from loading by itself, so both are loaded for the whole run.
class OpenSslProviders : public ::testing::Environment {
public:
    void SetUp() override {
        m_legacy = OSSL_PROVIDER_load(nullptr, "legacy");
        m_default = OSSL_PROVIDER_load(nullptr, "default");
    }
    void TearDown() override {
        if (m_legacy != nullptr) {
            OSSL_PROVIDER_unload(m_legacy);
        }
        if (m_default != nullptr) {
            OSSL_PROVIDER_unload(m_default);
        }
    }

private:
    OSSL_PROVIDER* m_legacy = nullptr;
    OSSL_PROVIDER* m_default = nullptr;
};

[[maybe_unused]] const auto* const providers = ::testing::AddGlobalTestEnvironment(new OpenSslProviders);

struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

enum class Padding { Off, Standard };

// DES-ECB as OpenSSL does it, the independent oracle. Its standard padding (PKCS#5) is n bytes of value
// n, the same rule as ours. Empty with a test failure when OpenSSL refuses.
text::Bytes opensslDesEcb(const KeyBytes& key, std::string_view data, Direction direction, Padding padding) {
    const CipherContext context(EVP_CIPHER_CTX_new());
    const int encrypt = direction == Direction::Encipher ? 1 : 0;
    if (!context ||
        EVP_CipherInit_ex(context.get(), EVP_des_ecb(), nullptr, key.data(), nullptr, encrypt) != 1) {
        ADD_FAILURE() << "OpenSSL has no DES-ECB; is the legacy provider installed?";
        return {};
    }
    EVP_CIPHER_CTX_set_padding(context.get(), padding == Padding::Standard ? 1 : 0);
    std::vector<unsigned char> out(data.size() + 16);
    int written = 0;
    int finalWritten = 0;
    if (EVP_CipherUpdate(context.get(), out.data(), &written,
                         reinterpret_cast<const unsigned char*>(data.data()),
                         static_cast<int>(data.size())) != 1 ||
        EVP_CipherFinal_ex(context.get(), out.data() + written, &finalWritten) != 1) {
        ADD_FAILURE() << "OpenSSL DES-ECB failed";
        return {};
    }
    return text::Bytes(reinterpret_cast<const char*>(out.data()),
                       static_cast<std::size_t>(written + finalWritten));
}

TEST(DesCipherTest, BlocksAgreeWithOpenSsl) {
    std::mt19937 generator(20240601);
    std::uniform_int_distribution<std::size_t> blockCount(1, 4);
    for (int trial = 0; trial < 2000; ++trial) {
        const KeyBytes key = keyFromBytes(randomBytes(generator, 8));
        const text::Bytes plain = randomBytes(generator, 8 * blockCount(generator));
        SCOPED_TRACE(testing::Message()
                     << "key " << toHex(std::string_view(reinterpret_cast<const char*>(key.data()), 8))
                     << " plain " << toHex(plain));
        const text::Bytes enciphered = cryptWithKey(key, plain, Direction::Encipher);
        ASSERT_EQ(toHex(enciphered), toHex(opensslDesEcb(key, plain, Direction::Encipher, Padding::Off)));
        // Random bytes as cipher text as well, so deciphering is checked on its own, not only as the
        // inverse of our enciphering.
        ASSERT_EQ(toHex(cryptWithKey(key, plain, Direction::Decipher)),
                  toHex(opensslDesEcb(key, plain, Direction::Decipher, Padding::Off)));
        ASSERT_EQ(cryptWithKey(key, enciphered, Direction::Decipher), plain);
    }
}

// The whole one-shot path (key text, padding, blocks) against OpenSSL with its standard padding, for
// key texts shorter than, as long as and longer than 8 bytes.
TEST(DesCipherTest, OneShotAgreesWithOpenSslPadded) {
    std::mt19937 generator(7);
    std::uniform_int_distribution<std::size_t> keyLength(0, 12);
    std::uniform_int_distribution<std::size_t> dataLength(0, 40);
    std::uniform_int_distribution<int> textByte(1, 255);
    for (int trial = 0; trial < 500; ++trial) {
        std::string keyText;
        for (std::size_t n = keyLength(generator); n > 0; --n) {
            keyText.push_back(static_cast<char>(textByte(generator)));
        }
        const text::Bytes data = randomBytes(generator, dataLength(generator));
        SCOPED_TRACE(testing::Message() << "key text " << toHex(keyText) << " data " << toHex(data));
        const KeyBytes key = keyFromBytes(keyText);
        const text::Bytes expected = opensslDesEcb(key, data, Direction::Encipher, Padding::Standard);
        ASSERT_EQ(toHex(desEncipher(data, keyText)), toHex(expected));
        ASSERT_EQ(toHex(desDecipher(expected, keyText)), toHex(data));
    }
}

} // namespace
} // namespace qiwu::protocol
