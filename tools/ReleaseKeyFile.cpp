/*
 * Makes and reads the PEM file that holds the private signing key. makeKeyFile generates a key,
 * stores it in a new file and hands back only the public half; readKeyFile loads such a file again
 * for signing.
 */
#include "tools/ReleaseKeyFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace qiwu::tools {

namespace {

std::string shown(const std::string& path) {
    return "\"" + path + "\"";
}

} // namespace

Checked<std::string> makeKeyFile(const std::string& nativePath) {
    const Checked<std::shared_ptr<const protocol::SigningKey>> key = protocol::SigningKey::generate();
    if (!key.ok()) {
        return {{}, key.error};
    }
    const std::string pem = key.value->pem();
    if (pem.empty()) {
        return {{}, "the crypto library could not write the key"};
    }
    // Created here with its final mode, so the key is never readable by others, not even for a moment.
    const int file = ::open(nativePath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (file < 0) {
        return {{},
                errno == EEXIST ? shown(nativePath) + " exists already; a key file is never overwritten"
                                : "cannot create " + shown(nativePath) + ": " + std::strerror(errno)};
    }
    // A short write counts as a failure too, since a truncated PEM is useless.
    const bool written = ::write(file, pem.data(), pem.size()) == static_cast<ssize_t>(pem.size());
    // Closed whether or not the write succeeded; close can itself report a write error that was
    // held back.
    const bool closed = ::close(file) == 0;
    // The partial file is removed, otherwise O_EXCL would block the next attempt under this name.
    if (!written || !closed) {
        ::unlink(nativePath.c_str());
        return {{}, "cannot write " + shown(nativePath)};
    }
    return {protocol::publicKeyBase64(key.value->publicKey()), {}};
}

Checked<std::shared_ptr<const protocol::SigningKey>> readKeyFile(const std::string& nativePath) {
    std::ifstream file(nativePath, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    // Catches a file that did not open; an empty one gets through and is left to fromPem.
    if (!file) {
        return {{}, "cannot read the key file " + shown(nativePath)};
    }
    Checked<std::shared_ptr<const protocol::SigningKey>> key = protocol::SigningKey::fromPem(content.str());
    if (!key.ok()) {
        return {{}, shown(nativePath) + ": " + key.error};
    }
    return key;
}

} // namespace qiwu::tools
