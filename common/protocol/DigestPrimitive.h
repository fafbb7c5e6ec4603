// The MD5 and SHA-256 primitives FileDigest.cpp builds on, one implementation per system's crypto
// library (DigestOpenSsl.cpp, DigestWin32.cpp).
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace qiwu::protocol::digest {

enum class Algorithm { Md5, Sha256 };

// The size of each algorithm's digest in bytes.
inline constexpr std::size_t md5Bytes = 16;
inline constexpr std::size_t sha256Bytes = 32;

// A digest made over bytes that come piece by piece. A step the crypto library refuses (no provider
// of MD5 in a FIPS-only configuration, say) leaves it failed until restarted, and its bytes empty.
class Running {
public:
    explicit Running(Algorithm algorithm);
    ~Running();
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

    // Starts afresh, as for no bytes.
    void restart();
    void add(std::string_view bytes);
    bool failed() const;
    // The digest of all the bytes added so far; more may be added afterwards. Empty when failed.
    std::string bytes() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace qiwu::protocol::digest
