#include "common/protocol/ReleaseSignature.h"

#include "common/protocol/ApplicationKey.h"
#include "common/protocol/FileDigest.h"
#include "common/protocol/SignedBlockParts.h"
#include "common/text/HexDigits.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <utility>

namespace qiwu::protocol {

using namespace signed_block;

namespace {

constexpr std::string_view base64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Only blanks and tabs are trimmed; a line break stays and makes the text fail in the parser that
// follows.
std::string_view trimBlanks(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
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
        } else if (name == rolloutName) {
            const std::optional<std::uint64_t> percent = parseWholeNumber(value);
            if (!percent || *percent > fullRollout) {
                return false;
            }
            form.facts.rolloutPercent = static_cast<std::uint32_t>(*percent);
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

} // namespace

std::string signed_block::base64Encode(std::string_view bytes) {
    std::string encoded;
    encoded.reserve(4 * ((bytes.size() + 2) / 3));
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t count = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t group = 0;
        for (std::size_t k = 0; k < 3; ++k) {
            group = group << 8 | (k < count ? static_cast<unsigned char>(bytes[i + k]) : 0U);
        }
        for (std::size_t k = 0; k < 4; ++k) {
            encoded.push_back(k <= count ? base64Alphabet[group >> (18 - 6 * k) & 0x3F] : '=');
        }
    }
    return encoded;
}

std::optional<std::string> signed_block::base64Decode(std::string_view text, std::size_t expectedBytes) {
    if (text.size() != 4 * ((expectedBytes + 2) / 3)) {
        return std::nullopt;
    }
    const std::size_t padding = text.size() / 4 * 3 - expectedBytes;
    std::string decoded;
    std::uint32_t group = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool isPadding = i >= text.size() - padding;
        const std::size_t value = isPadding ? 0 : base64Alphabet.find(text[i]);
        if ((isPadding && text[i] != '=') || value == std::string_view::npos) {
            return std::nullopt;
        }
        group = group << 6 | static_cast<std::uint32_t>(value);
        if (i % 4 == 3) {
            decoded.push_back(static_cast<char>(group >> 16 & 0xFF));
            decoded.push_back(static_cast<char>(group >> 8 & 0xFF));
            decoded.push_back(static_cast<char>(group & 0xFF));
            group = 0;
        }
    }
    decoded.resize(expectedBytes);
    // Bits the padding drops must be zero: a second encoding gives the same text.
    if (base64Encode(decoded) != text) {
        return std::nullopt;
    }
    return decoded;
}

// ---- Keys ----

Checked<PublicKey> parsePublicKey(std::string_view base64) {
    const std::optional<std::string> raw = base64Decode(base64, publicKeyBytes);
    if (!raw) {
        return {{}, "\"" + std::string(base64) + "\" is not the base64 of a 32-byte Ed25519 public key"};
    }
    PublicKey key;
    std::copy(raw->begin(), raw->end(), key.raw.begin());
    if (!isEd25519PublicKey(key)) {
        return {{}, "\"" + std::string(base64) + "\" is not an Ed25519 public key"};
    }
    return {key, {}};
}

// A blank text is a valid empty list, but an empty item is an error: "A,,B" and "A," both fail,
// since an empty text is no key. One bad item discards the keys already read.
Checked<std::vector<PublicKey>> parsePublicKeys(std::string_view commaSeparated) {
    std::vector<PublicKey> keys;
    if (trimBlanks(commaSeparated).empty()) {
        return {keys, {}};
    }
    while (true) {
        const std::size_t comma = commaSeparated.find(',');
        // Without a comma, substr(0, npos) takes the whole rest, which is the last key.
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

// Callers must tell three results apart: nothing for a blank setting, the keys for a good one, and
// an empty list for an unreadable one. With the empty list verifyManifest finds no key and refuses
// each manifest, so a mistyped setting does not act like an absent one.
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

// Hashes the 32 raw bytes, not their base64 text. When the digest cannot be made the id is empty
// and matches no block, as parseSignedBlock demands 16 characters.
std::string keyId(const PublicKey& key) {
    return sha256Hex(std::string_view(reinterpret_cast<const char*>(key.raw.data()), key.raw.size()))
        .substr(0, keyIdDigits);
}

// ---- Times ----

namespace {
constexpr std::int64_t secondsPerDay = 86400;
} // namespace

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
    // Calendar arithmetic of its own rather than the C library's, which on some systems knows no
    // time before 1970.
    const std::chrono::year_month_day date{std::chrono::year{number(0, 4)},
                                           std::chrono::month{static_cast<unsigned>(number(5, 2))},
                                           std::chrono::day{static_cast<unsigned>(number(8, 2))}};
    const int hour = number(11, 2);
    const int minute = number(14, 2);
    const int second = number(17, 2);
    // A 31st of February or a 24th hour names no time.
    if (!date.ok() || hour > 23 || minute > 59 || second > 59) {
        return std::nullopt;
    }
    const std::int64_t days = std::chrono::sys_days{date}.time_since_epoch().count();
    return days * secondsPerDay + hour * 3600 + minute * 60 + second;
}

std::string formatUtcTime(std::int64_t secondsSince1970) {
    // The years 0000 to 9999, the only ones the form can spell.
    constexpr std::int64_t first = -62167219200;
    constexpr std::int64_t last = 253402300799;
    if (secondsSince1970 < first || secondsSince1970 > last) {
        return {};
    }
    const std::int64_t days = (secondsSince1970 - first) / secondsPerDay + first / secondsPerDay;
    const std::int64_t inDay = secondsSince1970 - days * secondsPerDay;
    const std::chrono::year_month_day date{std::chrono::sys_days{std::chrono::days{days}}};
    // Always four digits of year, as parseUtcTime reads them.
    char text[32];
    const int length = std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ",
                                     static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                                     static_cast<unsigned>(date.day()), static_cast<int>(inDay / 3600),
                                     static_cast<int>(inDay / 60 % 60), static_cast<int>(inDay % 60));
    return std::string(text, static_cast<std::size_t>(length));
}

// ---- Verifying ----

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
           name == sha256Name || name == sizeName || name == rolloutName;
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
    return ed25519Verifies(key, form.signedPart, form.signature);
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
        // A refused manifest is not handed out, even though its signature was good.
        return {refusal, std::nullopt};
    }
    return {Refusal::None, std::move(verified)};
}

// Gives one element per entry of manifestEntryFields, in the same order. An entry without a usable
// check still takes its place as nothing, so the indexes stay in step with the entries.
std::vector<std::optional<FileCheck>> parseFileChecks(std::string_view manifest) {
    std::vector<std::optional<FileCheck>> checks;
    for (const text::TextList& fields : manifestEntryFields(manifest)) {
        // The fourth field is the digest and the fifth the size; both must be well formed, or the
        // entry has no check.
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
    // The size is compared first, which spares hashing content of the wrong length. A digest that
    // could not be made is empty and equals no 64-digit check.
    return bytes.size() == check.size && sha256Hex(bytes) == check.sha256;
}

} // namespace qiwu::protocol
