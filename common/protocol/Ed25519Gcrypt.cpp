#include "common/protocol/SignedBlockParts.h"

#include <gcrypt.h>

#include <climits>
#include <memory>

namespace qiwu::protocol::signed_block {

namespace {

struct SexpRelease {
    void operator()(gcry_sexp_t sexp) const { gcry_sexp_release(sexp); }
};
using Sexp = std::unique_ptr<gcry_sexp, SexpRelease>;

// libgcrypt must be told once that no secure memory is wanted (the programs hold no private key) and
// that set-up is over before any other call.
bool libraryReady() {
    static const bool ready = [] {
        if (gcry_check_version(GCRYPT_VERSION) == nullptr) {
            return false;
        }
        gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        return true;
    }();
    return ready;
}

// libgcrypt reads the point only when it verifies: a key that names no point verifies nothing.
Sexp publicKeySexp(const PublicKey& key) {
    gcry_sexp_t sexp = nullptr;
    if (!libraryReady() ||
        gcry_sexp_build(&sexp, nullptr, "(public-key (ecc (curve Ed25519) (flags eddsa) (q %b)))",
                        static_cast<int>(key.raw.size()), key.raw.data()) != 0) {
        return nullptr;
    }
    return Sexp(sexp);
}

} // namespace

bool isEd25519PublicKey(const PublicKey& key) {
    return publicKeySexp(key) != nullptr;
}

bool ed25519Verifies(const PublicKey& key, std::string_view message, std::string_view signature) {
    const Sexp publicKey = publicKeySexp(key);
    if (!publicKey || signature.size() != signatureBytes || message.size() > INT_MAX) {
        return false;
    }
    const int half = static_cast<int>(signatureBytes / 2);
    gcry_sexp_t signatureSexp = nullptr;
    gcry_sexp_t dataSexp = nullptr;
    const bool built =
        gcry_sexp_build(&signatureSexp, nullptr, "(sig-val (eddsa (r %b) (s %b)))", half, signature.data(),
                        half, signature.data() + half) == 0 &&
        gcry_sexp_build(&dataSexp, nullptr, "(data (flags eddsa) (hash-algo sha512) (value %b))",
                        static_cast<int>(message.size()), message.data()) == 0;
    const Sexp ownedSignature(signatureSexp);
    const Sexp ownedData(dataSexp);
    return built && gcry_pk_verify(ownedSignature.get(), ownedData.get(), publicKey.get()) == 0;
}

} // namespace qiwu::protocol::signed_block
