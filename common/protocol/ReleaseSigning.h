// Signing manifests, for the maker's release tool: it builds only where OpenSSL makes the keys and
// signatures. The programs only verify (ReleaseSignature.h).
#pragma once

#include "common/protocol/ReleaseSignature.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qiwu::protocol {

// An Ed25519 private key, for the release tool.
class SigningKey {
public:
    static Checked<std::shared_ptr<const SigningKey>> generate();
    // From a PEM "PRIVATE KEY" text; fails for anything but an Ed25519 key.
    static Checked<std::shared_ptr<const SigningKey>> fromPem(std::string_view pem);

    ~SigningKey();
    SigningKey(const SigningKey&) = delete;
    SigningKey& operator=(const SigningKey&) = delete;

    std::string pem() const;
    PublicKey publicKey() const;
    // The 64-byte signature of message; empty when the crypto library fails.
    std::string sign(std::string_view message) const;

private:
    struct Handle;
    explicit SigningKey(std::unique_ptr<Handle> handle);
    std::unique_ptr<Handle> m_handle;
};

// The manifest with its signed block and signature appended. The manifest must end in a line break.
Checked<text::Text> signManifest(std::string_view manifest, const ReleaseFacts& facts, const SigningKey& key);

// The form's manifest signed anew with key: its plain manifest and its block's lines as they were, in
// their order, but for the lines named in changes, which take the values given there (added at the
// block's end when missing; a change to the empty value removes the line), and the key line, which
// names key.
Checked<text::Text> resignManifest(const SignedForm& form, const std::vector<SignedBlockLine>& changes,
                                   const SigningKey& key);

} // namespace qiwu::protocol
