#include "common/protocol/DigestPrimitive.h"

#include "common/protocol/OpenSslHandles.h"

#include <openssl/evp.h>

namespace qiwu::protocol::digest {

struct Running::State {
    const EVP_MD* algorithm;
    MdContext context{EVP_MD_CTX_new()};
    bool failed = false;
};

Running::Running(Algorithm algorithm)
    : m_state(std::make_unique<State>(State{algorithm == Algorithm::Md5 ? EVP_md5() : EVP_sha256()})) {
    restart();
}

Running::~Running() = default;

// Under OpenSSL 3 the init step fetches the algorithm from a provider and fails when none offers it.
void Running::restart() {
    m_state->failed =
        !m_state->context || EVP_DigestInit_ex(m_state->context.get(), m_state->algorithm, nullptr) != 1;
}

// EVP_DigestUpdate takes a size_t, so even a piece of a gigabyte goes in one call.
void Running::add(std::string_view bytes) {
    if (!m_state->failed && EVP_DigestUpdate(m_state->context.get(), bytes.data(), bytes.size()) != 1) {
        m_state->failed = true;
    }
}

bool Running::failed() const {
    return m_state->failed;
}

std::string Running::bytes() const {
    const MdContext copy(EVP_MD_CTX_new());
    std::string digest(EVP_MAX_MD_SIZE, '\0');
    unsigned int size = 0;
    if (m_state->failed || !copy || EVP_MD_CTX_copy_ex(copy.get(), m_state->context.get()) != 1 ||
        EVP_DigestFinal_ex(copy.get(), reinterpret_cast<unsigned char*>(digest.data()), &size) != 1) {
        return {};
    }
    digest.resize(size);
    return digest;
}

} // namespace qiwu::protocol::digest
