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
constexpr std::string_view sequenceName = "sequence";
constexpr std::string_view expiresName = "expires";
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

// The "name=value" lines of a signed block, without its markers. Every line must be known and appear
// once; unit, sequence and key must be there.
struct SignedBlock {
    ReleaseFacts facts;
    std::string keyId;
};

std::optional<SignedBlock> parseSignedBlock(std::string_view lines) {
    SignedBlock block;
    bool hasUnit = false;
    bool hasSequence = false;
    std::optional<std::string> sha256;
    std::optional<std::uint64_t> size;
    std::vector<std::string_view> seen;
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
        const std::string_view name = line.substr(0, equals);
        const std::string_view value = line.substr(equals + 1);
        if (std::find(seen.begin(), seen.end(), name) != seen.end()) {
            return std::nullopt;
        }
        seen.push_back(name);
        if (name == unitName && (isApplicationKey(value) || value == updaterUnit)) {
            block.facts.unit = value;
            hasUnit = true;
        } else if (name == sequenceName && parseWholeNumber(value)) {
            block.facts.sequence = *parseWholeNumber(value);
            hasSequence = true;
        } else if (name == expiresName && parseUtcTime(value)) {
            block.facts.expiresAt = parseUtcTime(value);
        } else if (name == keyName && value.size() == keyIdDigits) {
            block.keyId = value;
        } else if (name == sha256Name && isSha256Hex(value)) {
            sha256 = value;
        } else if (name == sizeName && parseWholeNumber(value)) {
            size = parseWholeNumber(value);
        } else {
            return std::nullopt;
        }
    }
    if (!hasUnit || !hasSequence || block.keyId.empty() || sha256.has_value() != size.has_value()) {
        return std::nullopt;
    }
    if (sha256) {
        block.facts.updaterFile = FileCheck{*sha256, *size};
    }
    return block;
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
    text::Text block(signedBlockStart);
    const auto line = [&](std::string_view name, std::string_view value) {
        block.append(name).append("=").append(value).append(manifestLineBreak);
    };
    line(unitName, facts.unit);
    line(sequenceName, std::to_string(facts.sequence));
    if (facts.expiresAt) {
        line(expiresName, formatUtcTime(*facts.expiresAt));
    }
    line(keyName, keyId(key.publicKey()));
    if (facts.updaterFile) {
        line(sha256Name, facts.updaterFile->sha256);
        line(sizeName, std::to_string(facts.updaterFile->size));
    }
    block.append(signedBlockEnd);

    text::Text signedManifest(manifest);
    signedManifest.append(block);
    const std::string signature = key.sign(signedManifest);
    if (signature.empty()) {
        return {{}, "the crypto library could not sign the manifest"};
    }
    signedManifest.append(signatureLinePrefix).append(base64Encode(signature)).append(manifestLineBreak);
    return {signedManifest, {}};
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
    case Refusal::FileMismatch:
        return "文件校验失败";
    }
    return {};
}

std::optional<VerifiedManifest> verifyManifest(std::string_view body, const std::vector<PublicKey>& keys) {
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
    const std::string_view signedPart = body.substr(0, lastLineStart + manifestLineBreak.size());
    const std::string_view signatureLine = withoutLastBreak.substr(signedPart.size());
    if (!signatureLine.starts_with(signatureLinePrefix)) {
        return std::nullopt;
    }
    const std::optional<std::string> signature =
        base64Decode(signatureLine.substr(signatureLinePrefix.size()), signatureBytes);
    // The signed block closes the signed part; its last opening marker is its own, whatever a text
    // before it holds.
    const std::size_t blockStart = signedPart.rfind(signedBlockStart);
    if (!signature || !signedPart.ends_with(signedBlockEnd) || blockStart == std::string_view::npos) {
        return std::nullopt;
    }
    const std::size_t linesStart = blockStart + signedBlockStart.size();
    const std::optional<SignedBlock> block = parseSignedBlock(
        signedPart.substr(linesStart, signedPart.size() - signedBlockEnd.size() - linesStart));
    if (!block) {
        return std::nullopt;
    }
    const auto key = std::find_if(keys.begin(), keys.end(), [&](const PublicKey& candidate) {
        return keyId(candidate) == block->keyId;
    });
    if (key == keys.end() || !verifySignature(*key, signedPart, *signature)) {
        return std::nullopt;
    }
    return VerifiedManifest{block->facts, signedPart};
}

Refusal checkRelease(const ReleaseFacts& facts, std::string_view expectedUnit,
                     std::optional<std::uint64_t> lastAcceptedSequence, std::int64_t now) {
    if (facts.unit != expectedUnit) {
        return Refusal::WrongUnit;
    }
    if (lastAcceptedSequence && facts.sequence < *lastAcceptedSequence) {
        return Refusal::Rollback;
    }
    if (facts.expiresAt && *facts.expiresAt <= now) {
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
