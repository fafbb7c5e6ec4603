#include "common/protocol/DigestPrimitive.h"

#include <algorithm>
#include <climits>
#include <windows.h>

#include <bcrypt.h>

namespace qiwu::protocol::digest {

namespace {

bool succeeded(NTSTATUS status) {
    return status >= 0;
}

// The system's provider of an algorithm, opened once for the whole run; null when it cannot be.
BCRYPT_ALG_HANDLE provider(Algorithm algorithm) {
    const auto open = [](LPCWSTR name) {
        BCRYPT_ALG_HANDLE handle = nullptr;
        return succeeded(BCryptOpenAlgorithmProvider(&handle, name, nullptr, 0)) ? handle : nullptr;
    };
    static const BCRYPT_ALG_HANDLE md5 = open(BCRYPT_MD5_ALGORITHM);
    static const BCRYPT_ALG_HANDLE sha256 = open(BCRYPT_SHA256_ALGORITHM);
    return algorithm == Algorithm::Md5 ? md5 : sha256;
}

struct HashDestroy {
    void operator()(void* hash) const { BCryptDestroyHash(hash); }
};
// The system keeps the hash object's memory itself (no buffer is passed to it).
using Hash = std::unique_ptr<void, HashDestroy>;

Hash newHash(Algorithm algorithm) {
    BCRYPT_HASH_HANDLE hash = nullptr;
    const BCRYPT_ALG_HANDLE algorithmHandle = provider(algorithm);
    if (algorithmHandle == nullptr ||
        !succeeded(BCryptCreateHash(algorithmHandle, &hash, nullptr, 0, nullptr, 0, 0))) {
        return nullptr;
    }
    return Hash(hash);
}

} // namespace

struct Running::State {
    Algorithm algorithm;
    Hash hash;
};

Running::Running(Algorithm algorithm) : m_state(std::make_unique<State>(State{algorithm, nullptr})) {
    restart();
}

Running::~Running() = default;

void Running::restart() {
    m_state->hash = newHash(m_state->algorithm);
}

// BCryptHashData takes a ULONG count: a larger piece goes in several calls.
void Running::add(std::string_view bytes) {
    while (m_state->hash && !bytes.empty()) {
        const std::size_t count = std::min<std::size_t>(bytes.size(), ULONG_MAX);
        if (!succeeded(BCryptHashData(m_state->hash.get(),
                                      reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())),
                                      static_cast<ULONG>(count), 0))) {
            m_state->hash.reset();
        }
        bytes.remove_prefix(count);
    }
}

bool Running::failed() const {
    return !m_state->hash;
}

std::string Running::bytes() const {
    BCRYPT_HASH_HANDLE copy = nullptr;
    if (!m_state->hash || !succeeded(BCryptDuplicateHash(m_state->hash.get(), &copy, nullptr, 0, 0))) {
        return {};
    }
    const Hash owned(copy);
    std::string digest(m_state->algorithm == Algorithm::Md5 ? md5Bytes : sha256Bytes, '\0');
    if (!succeeded(BCryptFinishHash(copy, reinterpret_cast<PUCHAR>(digest.data()),
                                    static_cast<ULONG>(digest.size()), 0))) {
        return {};
    }
    return digest;
}

} // namespace qiwu::protocol::digest
