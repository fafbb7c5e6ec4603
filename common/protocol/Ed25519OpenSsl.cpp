#include "common/protocol/SignedBlockParts.h"

#include "common/protocol/OpenSslHandles.h"

#include <openssl/evp.h>

#include <memory>

namespace qiwu::protocol::signed_block {

namespace {

Pkey publicKeyObject(const PublicKey& key) {
    return Pkey(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.raw.data(), key.raw.size()));
}

} // namespace

bool isEd25519PublicKey(const PublicKey& key) {
    return publicKeyObject(key) != nullptr;
}

bool ed25519Verifies(const PublicKey& key, std::string_view message, std::string_view signature) {
    const Pkey pkey = publicKeyObject(key);
    const MdContext context(EVP_MD_CTX_new());
    return pkey && context &&
           EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, pkey.get()) == 1 &&
           EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                            signature.size(), reinterpret_cast<const unsigned char*>(message.data()),
                            message.size()) == 1;
}

} // namespace qiwu::protocol::signed_block
