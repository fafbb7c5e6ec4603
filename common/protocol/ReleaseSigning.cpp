/*
 * Appends a signed block and an Ed25519 signature to a plain manifest, and replaces both on a
 * manifest that already has them. signManifest builds the block's lines from release facts, while
 * resignManifest starts from the lines of a form already read; both hand them to signWithBlock,
 * which fixes the byte layout and signs. SigningKey wraps the OpenSSL private key and supplies
 * both the signature and the public key whose id goes into the block. Failures come back as an
 * error text in Checked, or as an empty string from the key's own methods.
 */
#include "common/protocol/ReleaseSigning.h"

#include "common/protocol/ApplicationKey.h"
#include "common/protocol/OpenSslHandles.h"
#include "common/protocol/SignedBlockParts.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <algorithm>
#include <utility>

namespace qiwu::protocol {

using namespace signed_block;

namespace {

// The manifest with the signed block of these lines and the signature over both appended.
Checked<text::Text> signWithBlock(std::string_view manifest, const std::vector<SignedBlockLine>& block,
                                  const SigningKey& key) {
    text::Text signedManifest(manifest);
    signedManifest.append(signedBlockStart);
    for (const auto& [name, value] : block) {
        signedManifest.append(name).append("=").append(value).append(manifestLineBreak);
    }
    signedManifest.append(signedBlockEnd);
    // The signature has to be taken at this point: it covers the manifest and the block through
    // the "[/sign]" line, and the verifier checks every byte before the signature line. Anything
    // appended earlier or later than now would change what is signed.
    const std::string signature = key.sign(signedManifest);
    if (signature.empty()) {
        return {{}, "the crypto library could not sign the manifest"};
    }
    signedManifest.append(signatureLinePrefix).append(base64Encode(signature)).append(manifestLineBreak);
    return {signedManifest, {}};
}

} // namespace

// Defined here so that the header needs no OpenSSL type.
struct SigningKey::Handle {
    Pkey key;
};

SigningKey::SigningKey(std::unique_ptr<Handle> handle) : m_handle(std::move(handle)) {}
// Defaulted here, not in the header, because destroying the unique_ptr needs the complete Handle.
SigningKey::~SigningKey() = default;

Checked<std::shared_ptr<const SigningKey>> SigningKey::generate() {
    Pkey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
    if (!key) {
        return {{}, "the crypto library could not make an Ed25519 key"};
    }
    // The constructor is private, so std::make_shared could not call it; the object is created
    // with new inside this member instead.
    return {
        std::shared_ptr<const SigningKey>(new SigningKey(std::make_unique<Handle>(Handle{std::move(key)}))),
        {}};
}

Checked<std::shared_ptr<const SigningKey>> SigningKey::fromPem(std::string_view pem) {
    // The BIO reads the caller's bytes in place, without a copy, so pem has to stay alive until
    // the key is parsed.
    const Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    Pkey key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    if (!key) {
        return {{}, "not a PEM private key"};
    }
    // The PEM reader takes other key types too, such as RSA, so the type is checked separately.
    if (EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) {
        return {{}, "not an Ed25519 private key"};
    }
    return {
        std::shared_ptr<const SigningKey>(new SigningKey(std::make_unique<Handle>(Handle{std::move(key)}))),
        {}};
}

std::string SigningKey::pem() const {
    const Bio bio(BIO_new(BIO_s_mem()));
    // No cipher is passed, so the text holds the private key unencrypted and has to be kept as
    // secret as the key.
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), m_handle->key.get(), nullptr, nullptr, 0, nullptr,
                                         nullptr) != 1) {
        return {};
    }
    char* data = nullptr;
    // data points into the BIO's own buffer, which goes away with bio, so the bytes are copied
    // into the returned string.
    const long length = BIO_get_mem_data(bio.get(), &data);
    return length > 0 ? std::string(data, static_cast<std::size_t>(length)) : std::string();
}

PublicKey SigningKey::publicKey() const {
    PublicKey key;
    // OpenSSL reads length as the room available and overwrites it with the bytes written, which
    // is why it is compared with 32 again afterwards.
    std::size_t length = key.raw.size();
    if (EVP_PKEY_get_raw_public_key(m_handle->key.get(), key.raw.data(), &length) != 1 ||
        length != key.raw.size()) {
        return {};
    }
    return key;
}

std::string SigningKey::sign(std::string_view message) const {
    const MdContext context(EVP_MD_CTX_new());
    std::string signature(signatureBytes, '\0');
    std::size_t length = signature.size();
    // Ed25519 does its own hashing, so no digest is named, and OpenSSL signs it only in one shot:
    // the whole message goes to EVP_DigestSign, with no update calls.
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, m_handle->key.get()) != 1 ||
        EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1 ||
        length != signatureBytes) {
        return {};
    }
    return signature;
}

Checked<text::Text> signManifest(std::string_view manifest, const ReleaseFacts& facts,
                                 const SigningKey& key) {
    // Without the closing line break "[sign]" would be glued to the manifest's last line instead
    // of starting its own.
    if (!manifest.ends_with(manifestLineBreak)) {
        return {{}, "the manifest does not end in a line break"};
    }
    if (!isApplicationKey(facts.unit) && facts.unit != updaterUnit) {
        return {{}, "the unit \"" + facts.unit + "\" is neither \"pt\", \"up\" nor an application key"};
    }
    // Both ends are allowed: 0 is written as "rollout=0", which no draw from 0 to 99 falls below,
    // and 100 gets no line at all.
    if (facts.rolloutPercent > fullRollout) {
        return {{}, "the rollout " + std::to_string(facts.rolloutPercent) + " is not a share from 0 to 100"};
    }
    // An expiry beyond the years the form can spell would be signed as a line no verifier reads.
    if (facts.expiresAt && parseUtcTime(formatUtcTime(*facts.expiresAt)) != facts.expiresAt) {
        return {{}, "the expiry time cannot be written as YYYY-MM-DDTHH:MM:SSZ"};
    }
    // The block holds only string views, so each text made here needs a named variable that lives
    // until signWithBlock has returned; a temporary passed to push_back would leave a dangling
    // view.
    const std::string sequence = std::to_string(facts.sequence);
    const std::string expires = facts.expiresAt ? formatUtcTime(*facts.expiresAt) : std::string();
    const std::string id = keyId(key.publicKey());
    std::vector<SignedBlockLine> block = {{unitName, facts.unit}, {sequenceName, sequence}};
    if (facts.expiresAt) {
        block.push_back({expiresName, expires});
    }
    block.push_back({keyName, id});
    const std::string size = facts.updaterFile ? std::to_string(facts.updaterFile->size) : std::string();
    if (facts.updaterFile) {
        block.push_back({sha256Name, facts.updaterFile->sha256});
        block.push_back({sizeName, size});
    }
    // Only a partial rollout is written: a manifest for everyone stays readable by updaters that know
    // no rollout.
    const std::string rollout = std::to_string(facts.rolloutPercent);
    if (facts.rolloutPercent < fullRollout) {
        block.push_back({rolloutName, rollout});
    }
    return signWithBlock(manifest, block, key);
}

Checked<text::Text> resignManifest(const SignedForm& form, const std::vector<SignedBlockLine>& changes,
                                   const SigningKey& key) {
    const std::string newKeyId = keyId(key.publicKey());
    // A copy of the views, not of the text: the body that form was read from must outlive this
    // call.
    std::vector<SignedBlockLine> block = form.block;
    const auto set = [&](const SignedBlockLine& change) {
        const auto line = std::find_if(block.begin(), block.end(),
                                       [&](const SignedBlockLine& old) { return old.name == change.name; });
        // An empty value removes the line, and does nothing when there is no such line.
        if (change.value.empty()) {
            if (line != block.end()) {
                block.erase(line);
            }
        } else if (line == block.end()) {
            block.push_back(change);
        } else {
            // Changed in place, so the line keeps its position in the block; with sequence=5 and a
            // change to 6 only the value differs.
            line->value = change.value;
        }
    };
    for (const SignedBlockLine& change : changes) {
        set(change);
    }
    set({keyName, newKeyId});

    // form.manifest ends before the old block, so the old block and signature are left behind and
    // the new ones are not stacked on top of them.
    Checked<text::Text> signedManifest = signWithBlock(form.manifest, block, key);
    if (!signedManifest.ok()) {
        return signedManifest;
    }
    // A change that leaves a line the programs cannot read would be signed for nothing.
    const std::optional<SignedForm> written = readSignedForm(signedManifest.value);
    // written holds views into signedManifest.value, so that text must not be moved or changed
    // before this check is done.
    if (!written || !signatureVerifies(*written, key.publicKey())) {
        return {{}, "the signed block does not read after the change"};
    }
    return signedManifest;
}

} // namespace qiwu::protocol
