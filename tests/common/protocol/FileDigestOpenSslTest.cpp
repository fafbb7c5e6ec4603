// What the digests do when OpenSSL offers no algorithm: the Linux build's crypto library only.
#include "common/protocol/FileDigest.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

namespace qiwu::protocol {
namespace {

// Makes every fetch of an algorithm fail by asking for a provider that does not exist, the way a
// configuration without MD5 (FIPS only, for instance) makes it fail.
class Md5HexWithoutProvider : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(EVP_set_default_properties(nullptr, "provider=no-such-provider"), 1); }
    void TearDown() override { EVP_set_default_properties(nullptr, ""); }
};

TEST_F(Md5HexWithoutProvider, GivesTheEmptyTextInBothForms) {
    EXPECT_EQ(md5Hex("abc"), "");
    EXPECT_EQ(md5Hex("abc", 16), "");
    EXPECT_EQ(md5Hex(""), "");
    EXPECT_EQ(nativeFileMd5Hex("/nonexistent/qiwu-file-digest"), "");
}

} // namespace
} // namespace qiwu::protocol
