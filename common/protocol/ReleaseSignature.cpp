#include "common/protocol/ReleaseSignature.h"

#include "common/protocol/ApplicationKey.h"
#include "common/protocol/FileDigest.h"
#include "common/text/HexDigits.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <utility>

namespace qiwu::protocol {

namespace {

constexpr std::size_t signatureBytes = 64;
constexpr std::size_t keyIdDigits = 16;

constexpr std::string_view signedBlockStart = "[sign]\r\n";
constexpr std::string_view signedBlockEnd = "[/sign]\r\n";
constexpr std::string_view signatureLinePrefix = "signature=";
constexpr std::string_view unitName = "unit";
constexpr std::string_view sequenceName = sequenceLineName;
constexpr std::string_view expiresName = expiresLineName;
constexpr std::string_view keyName = "key";
constexpr std::string_view sha256Name = "sha256";
constexpr std::string_view sizeName = "size";

struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
struct MdContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using MdContext = std::unique_ptr<EVP_MD_CTX, MdContextFree>;
struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using Bio = std::unique_ptr<BIO, BioFree>;

std::string base64Encode(std::string_view bytes) {
    std::string encoded(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int written =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    encoded.resize(written < 0 ? 0 : static_cast<std::size_t>(written));
    return encoded;
}

// Exactly expectedBytes bytes from canonical, padded base64; nothing for anything else.
std::optional<std::string> base64Decode(std::string_view text, std::size_t expectedBytes) {
    const std::size_t expectedLength = 4 * ((expectedBytes + 2) / 3);
    if (text.size() != expectedLength) {
        return std::nullopt;
    }
    std::string decoded(expectedLength / 4 * 3, '\0');
    const int written =
        EVP_DecodeBlock(reinterpret_cast<unsigned char*>(decoded.data()),
                        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    // EVP_DecodeBlock keeps the padding's zero bytes; they must be zero and the text must say so.
    const std::size_t padding = expectedLength / 4 * 3 - expectedBytes;
    if (written != static_cast<int>(decoded.size()) ||
        text.substr(text.size() - padding) != std::string(padding, '=') ||
        decoded.find_first_not_of('\0', expectedBytes) != std::string::npos) {
        return std::nullopt;
    }
    decoded.resize(expectedBytes);
    // A second encoding must give the same text, so one key or signature has one spelling.
    if (base64Encode(decoded) != text) {
        return std::nullopt;
    }
    return decoded;
}

std::string_view trimBlanks(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

Pkey publicKeyObject(const PublicKey& key) {
    return Pkey(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.raw.data(), key.raw.size()));
}

bool verifySignature(const PublicKey& key, std::string_view message, std::string_view signature) {
    const Pkey pkey = publicKeyObject(key);
    const MdContext context(EVP_MD_CTX_new());
    return pkey && context &&
           EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, pkey.get()) == 1 &&
           EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                            signature.size(), reinterpret_cast<const unsigned char*>(message.data()),
                            message.size()) == 1;
}

// The "name=value" lines of a signed block, without its markers, in their order; nothing when a line
// has no "=" or a name comes twice.
std::optional<std::vector<SignedBlockLine>> splitBlockLines(std::string_view lines) {
    std::vector<SignedBlockLine> block;
    while (!lines.empty()) {
        const std::size_t end = lines.find(manifestLineBreak);
        if (end == std::string_view::npos) {
            return std::nullopt;
        }
        const std::string_view line = lines.substr(0, end);
        lines.remove_prefix(end + manifestLineBreak.size());
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            return std::nullopt;
        }
        const SignedBlockLine parsed{line.substr(0, equals), line.substr(equals + 1)};
        if (std::any_of(block.begin(), block.end(),
                        [&](const SignedBlockLine& seen) { return seen.name == parsed.name; })) {
            return std::nullopt;
        }
        block.push_back(parsed);
    }
    return block;
}

// What the lines of a block that this version knows state; a line it does not know is passed over and
// counted in the form. Nothing when a known line's value is malformed or unit, sequence or key is
// missing.
bool readBlockFacts(SignedForm& form) {
    bool hasUnit = false;
    bool hasSequence = false;
    std::optional<std::string> sha256;
    std::optional<std::uint64_t> size;
    for (const auto& [name, value] : form.block) {
        if (name == unitName) {
            if (!isApplicationKey(value) && value != updaterUnit) {
                return false;
            }
            form.facts.unit = value;
            hasUnit = true;
        } else if (name == sequenceName) {
            if (!parseWholeNumber(value)) {
                return false;
            }
            form.facts.sequence = *parseWholeNumber(value);
            hasSequence = true;
        } else if (name == expiresName) {
            form.facts.expiresAt = parseUtcTime(value);
            if (!form.facts.expiresAt) {
                return false;
            }
        } else if (name == keyName) {
            if (value.size() != keyIdDigits) {
                return false;
            }
            form.keyId = value;
        } else if (name == sha256Name) {
            if (!isSha256Hex(value)) {
                return false;
            }
            sha256 = value;
        } else if (name == sizeName) {
            size = parseWholeNumber(value);
            if (!size) {
                return false;
            }
        } else {
            form.hasUnknownLines = true;
        }
    }
    if (!hasUnit || !hasSequence || form.keyId.empty() || sha256.has_value() != size.has_value()) {
        return false;
    }
    if (sha256) {
        form.facts.updaterFile = FileCheck{*sha256, *size};
    }
    return true;
}

// The manifest with the signed block of these lines and the signature over both appended.
Checked<text::Text> signWithBlock(std::string_view manifest, const std::vector<SignedBlockLine>& block,
                                  const SigningKey& key) {
    text::Text signedManifest(manifest);
    signedManifest.append(signedBlockStart);
    for (const auto& [name, value] : block) {
        signedManifest.append(name).append("=").append(value).append(manifestLineBreak);
    }
    signedManifest.append(signedBlockEnd);
    const std::string signature = key.sign(signedManifest);
    if (signature.empty()) {
        return {{}, "the crypto library could not sign the manifest"};
    }
    signedManifest.append(signatureLinePrefix).append(base64Encode(signature)).append(manifestLineBreak);
    return {signedManifest, {}};
}

} // namespace

// ---- Keys ----

Checked<PublicKey> parsePublicKey(std::string_view base64) {
    const std::optional<std::string> raw = base64Decode(base64, publicKeyBytes);
    if (!raw) {
        return {{}, "\"" + std::string(base64) + "\" is not the base64 of a 32-byte Ed25519 public key"};
    }
    PublicKey key;
    std::copy(raw->begin(), raw->end(), key.raw.begin());
    if (!publicKeyObject(key)) {
        return {{}, "\"" + std::string(base64) + "\" is not an Ed25519 public key"};
    }
    return {key, {}};
}

Checked<std::vector<PublicKey>> parsePublicKeys(std::string_view commaSeparated) {
    std::vector<PublicKey> keys;
    if (trimBlanks(commaSeparated).empty()) {
        return {keys, {}};
    }
    while (true) {
        const std::size_t comma = commaSeparated.find(',');
        Checked<PublicKey> key = parsePublicKey(trimBlanks(commaSeparated.substr(0, comma)));
        if (!key.ok()) {
            return {{}, key.error};
        }
        keys.push_back(key.value);
        if (comma == std::string_view::npos) {
            return {keys, {}};
        }
        commaSeparated.remove_prefix(comma + 1);
    }
}

std::optional<std::vector<PublicKey>> configuredReleaseKeys(std::string_view setting) {
    if (trimBlanks(setting).empty()) {
        return std::nullopt;
    }
    Checked<std::vector<PublicKey>> keys = parsePublicKeys(setting);
    return keys.ok() ? std::move(keys.value) : std::vector<PublicKey>{};
}

std::string publicKeyBase64(const PublicKey& key) {
    return base64Encode(std::string_view(reinterpret_cast<const char*>(key.raw.data()), key.raw.size()));
}

std::string keyId(const PublicKey& key) {
    return sha256Hex(std::string_view(reinterpret_cast<const char*>(key.raw.data()), key.raw.size()))
        .substr(0, keyIdDigits);
}

struct SigningKey::Handle {
    Pkey key;
};

SigningKey::SigningKey(std::unique_ptr<Handle> handle) : m_handle(std::move(handle)) {}
SigningKey::~SigningKey() = default;

Checked<std::shared_ptr<const SigningKey>> SigningKey::generate() {
    Pkey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
    if (!key) {
        return {{}, "the crypto library could not make an Ed25519 key"};
    }
    return {
        std::shared_ptr<const SigningKey>(new SigningKey(std::make_unique<Handle>(Handle{std::move(key)}))),
        {}};
}

Checked<std::shared_ptr<const SigningKey>> SigningKey::fromPem(std::string_view pem) {
    const Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    Pkey key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    if (!key) {
        return {{}, "not a PEM private key"};
    }
    if (EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) {
        return {{}, "not an Ed25519 private key"};
    }
    return {
        std::shared_ptr<const SigningKey>(new SigningKey(std::make_unique<Handle>(Handle{std::move(key)}))),
        {}};
}

std::string SigningKey::pem() const {
    const Bio bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), m_handle->key.get(), nullptr, nullptr, 0, nullptr,
                                         nullptr) != 1) {
        return {};
    }
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    return length > 0 ? std::string(data, static_cast<std::size_t>(length)) : std::string();
}

PublicKey SigningKey::publicKey() const {
    PublicKey key;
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
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, m_handle->key.get()) != 1 ||
        EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1 ||
        length != signatureBytes) {
        return {};
    }
    return signature;
}

// ---- Times ----

std::optional<std::int64_t> parseUtcTime(std::string_view text) {
    // "YYYY-MM-DDTHH:MM:SSZ", every digit where the form has one.
    constexpr std::string_view form = "0000-00-00T00:00:00Z";
    if (text.size() != form.size()) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < form.size(); ++i) {
        if (form[i] == '0' ? (text[i] < '0' || text[i] > '9') : text[i] != form[i]) {
            return std::nullopt;
        }
    }
    const auto number = [&](std::size_t at, std::size_t length) {
        return static_cast<int>(*parseWholeNumber(text.substr(at, length)));
    };
    std::tm parts{};
    parts.tm_year = number(0, 4) - 1900;
    parts.tm_mon = number(5, 2) - 1;
    parts.tm_mday = number(8, 2);
    parts.tm_hour = number(11, 2);
    parts.tm_min = number(14, 2);
    parts.tm_sec = number(17, 2);
    const std::tm asGiven = parts;
    const std::time_t seconds = timegm(&parts);
    // timegm normalises out-of-range fields (a 31st of February); such a text names no time. Its -1 is
    // no failure here: four digits of year never overflow, and -1 is the last second of 1969.
    if (parts.tm_year != asGiven.tm_year || parts.tm_mon != asGiven.tm_mon ||
        parts.tm_mday != asGiven.tm_mday || parts.tm_hour != asGiven.tm_hour ||
        parts.tm_min != asGiven.tm_min || parts.tm_sec != asGiven.tm_sec) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(seconds);
}

std::string formatUtcTime(std::int64_t secondsSince1970) {
    const auto seconds = static_cast<std::time_t>(secondsSince1970);
    std::tm parts{};
    if (gmtime_r(&seconds, &parts) == nullptr || parts.tm_year < -1900 || parts.tm_year > 9999 - 1900) {
        return {};
    }
    // Always four digits of year, as parseUtcTime reads them: strftime writes the year 228 as "228".
    char text[32];
    const int length =
        std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", parts.tm_year + 1900,
                      parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    return std::string(text, static_cast<std::size_t>(length));
}

// ---- Signing and verifying ----

Checked<text::Text> signManifest(std::string_view manifest, const ReleaseFacts& facts,
                                 const SigningKey& key) {
    if (!manifest.ends_with(manifestLineBreak)) {
        return {{}, "the manifest does not end in a line break"};
    }
    if (!isApplicationKey(facts.unit) && facts.unit != updaterUnit) {
        return {{}, "the unit \"" + facts.unit + "\" is neither \"pt\", \"up\" nor an application key"};
    }
    // An expiry beyond the years the form can spell would be signed as a line no verifier reads.
    if (facts.expiresAt && parseUtcTime(formatUtcTime(*facts.expiresAt)) != facts.expiresAt) {
        return {{}, "the expiry time cannot be written as YYYY-MM-DDTHH:MM:SSZ"};
    }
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
    return signWithBlock(manifest, block, key);
}

std::string_view refusalText(Refusal refusal) {
    switch (refusal) {
    case Refusal::None:
        return {};
    case Refusal::BadSignature:
        return "签名无效";
    case Refusal::WrongUnit:
        return "单元不符";
    case Refusal::Rollback:
        return "版本回退";
    case Refusal::Expired:
        return "已过期";
    case Refusal::NoExpiry:
        return "未设有效期";
    case Refusal::FileMismatch:
        return "文件校验失败";
    }
    return {};
}

bool isKnownSignedLine(std::string_view name) {
    return name == unitName || name == sequenceName || name == expiresName || name == keyName ||
           name == sha256Name || name == sizeName;
}

std::optional<SignedForm> readSignedForm(std::string_view body) {
    // The plain readers stop at a zero byte; a signed manifest holds none, so both read the same bytes.
    if (body.find('\0') != std::string_view::npos || !body.ends_with(manifestLineBreak)) {
        return std::nullopt;
    }
    // The signature line is the last line; everything before it is signed.
    const std::string_view withoutLastBreak = body.substr(0, body.size() - manifestLineBreak.size());
    const std::size_t lastLineStart = withoutLastBreak.rfind(manifestLineBreak);
    if (lastLineStart == std::string_view::npos) {
        return std::nullopt;
    }
    SignedForm form;
    form.signedPart = body.substr(0, lastLineStart + manifestLineBreak.size());
    const std::string_view signatureLine = withoutLastBreak.substr(form.signedPart.size());
    if (!signatureLine.starts_with(signatureLinePrefix)) {
        return std::nullopt;
    }
    std::optional<std::string> signature =
        base64Decode(signatureLine.substr(signatureLinePrefix.size()), signatureBytes);
    // The signed block closes the signed part; its last opening marker is its own, whatever a text
    // before it holds.
    const std::size_t blockStart = form.signedPart.rfind(signedBlockStart);
    if (!signature || !form.signedPart.ends_with(signedBlockEnd) || blockStart == std::string_view::npos) {
        return std::nullopt;
    }
    form.signature = std::move(*signature);
    form.manifest = form.signedPart.substr(0, blockStart);
    const std::size_t linesStart = blockStart + signedBlockStart.size();
    std::optional<std::vector<SignedBlockLine>> block = splitBlockLines(
        form.signedPart.substr(linesStart, form.signedPart.size() - signedBlockEnd.size() - linesStart));
    if (!block) {
        return std::nullopt;
    }
    form.block = std::move(*block);
    if (!readBlockFacts(form)) {
        return std::nullopt;
    }
    return form;
}

bool signatureVerifies(const SignedForm& form, const PublicKey& key) {
    return verifySignature(key, form.signedPart, form.signature);
}

std::optional<VerifiedManifest> verifyManifest(std::string_view body, const std::vector<PublicKey>& keys) {
    const std::optional<SignedForm> form = readSignedForm(body);
    // Every line of the block must be known: a line whose meaning this version does not know could
    // restrict the release in a way it would not honour.
    if (!form || form->hasUnknownLines) {
        return std::nullopt;
    }
    const auto key = std::find_if(keys.begin(), keys.end(), [&](const PublicKey& candidate) {
        return keyId(candidate) == form->keyId;
    });
    if (key == keys.end() || !signatureVerifies(*form, *key)) {
        return std::nullopt;
    }
    return VerifiedManifest{form->facts, form->signedPart};
}

Checked<text::Text> resignManifest(const SignedForm& form, const std::vector<SignedBlockLine>& changes,
                                   const SigningKey& key) {
    const std::string newKeyId = keyId(key.publicKey());
    std::vector<SignedBlockLine> block = form.block;
    const auto set = [&](const SignedBlockLine& change) {
        const auto line = std::find_if(block.begin(), block.end(),
                                       [&](const SignedBlockLine& old) { return old.name == change.name; });
        if (line == block.end()) {
            block.push_back(change);
        } else {
            line->value = change.value;
        }
    };
    for (const SignedBlockLine& change : changes) {
        set(change);
    }
    set({keyName, newKeyId});

    Checked<text::Text> signedManifest = signWithBlock(form.manifest, block, key);
    if (!signedManifest.ok()) {
        return signedManifest;
    }
    // A change that leaves a line the programs cannot read would be signed for nothing.
    const std::optional<SignedForm> written = readSignedForm(signedManifest.value);
    if (!written || !signatureVerifies(*written, key.publicKey())) {
        return {{}, "the signed block does not read after the change"};
    }
    return signedManifest;
}

Refusal checkRelease(const ReleaseFacts& facts, std::string_view expectedUnit,
                     std::optional<std::uint64_t> lastAcceptedSequence, std::int64_t now) {
    if (facts.unit != expectedUnit) {
        return Refusal::WrongUnit;
    }
    if (lastAcceptedSequence && facts.sequence < *lastAcceptedSequence) {
        return Refusal::Rollback;
    }
    if (!facts.expiresAt) {
        return Refusal::NoExpiry;
    }
    if (*facts.expiresAt <= now) {
        return Refusal::Expired;
    }
    return Refusal::None;
}

ManifestVerdict judgeManifest(std::string_view body, const std::vector<PublicKey>& keys,
                              std::string_view expectedUnit,
                              std::optional<std::uint64_t> lastAcceptedSequence, std::int64_t now) {
    std::optional<VerifiedManifest> verified = verifyManifest(body, keys);
    if (!verified) {
        return {Refusal::BadSignature, std::nullopt};
    }
    const Refusal refusal = checkRelease(verified->facts, expectedUnit, lastAcceptedSequence, now);
    if (refusal != Refusal::None) {
        return {refusal, std::nullopt};
    }
    return {Refusal::None, std::move(verified)};
}

std::vector<std::optional<FileCheck>> parseFileChecks(std::string_view manifest) {
    std::vector<std::optional<FileCheck>> checks;
    for (const text::TextList& fields : manifestEntryFields(manifest)) {
        std::optional<std::uint64_t> size = fields.size() >= 5 ? parseWholeNumber(fields[4]) : std::nullopt;
        if (size && isSha256Hex(fields[3])) {
            checks.push_back(FileCheck{fields[3], *size});
        } else {
            checks.push_back(std::nullopt);
        }
    }
    return checks;
}

bool matchesFileCheck(std::string_view bytes, const FileCheck& check) {
    return bytes.size() == check.size && sha256Hex(bytes) == check.sha256;
}

} // namespace qiwu::protocol
