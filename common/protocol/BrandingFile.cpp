#include "common/protocol/BrandingFile.h"

#include "common/protocol/DesCipher.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace qiwu::protocol {
namespace {

constexpr std::size_t separatorLength = 7;
constexpr std::size_t markerKeyLength = 4;
constexpr std::size_t keySuffixLength = 6;
constexpr std::size_t fieldCount = 6;

const text::Text* fieldAt(const BrandingTexts& record, std::size_t index) {
    const text::Text* const fields[fieldCount] = {&record.supportContact, &record.companyName,
                                                  &record.webSite,        &record.paymentUrl,
                                                  &record.advertUrl,      &record.spareText};
    return fields[index];
}

bool allOf(std::string_view bytes, bool (*accepted)(char)) {
    return std::all_of(bytes.begin(), bytes.end(), accepted);
}

} // namespace

bool isOversizedBrandingFile(std::string_view fileBytes, const BrandingKeys& keys) {
    // Without a separator there is no marker part, and the file is merely unusable.
    const std::size_t markerLength = fileBytes.find(keys.separator);
    return fileBytes.size() > maxBrandingFileBytes ||
           (markerLength != std::string_view::npos && markerLength > maxBrandingMarkerBytes);
}

std::string checkBrandingKeys(const BrandingKeys& keys) {
    if (keys.separator.size() != separatorLength ||
        !allOf(keys.separator, [](char c) { return c >= 0x20 && c <= 0x7E; })) {
        return "the branding separator must be 7 printable ASCII characters, not \"" + keys.separator + "\"";
    }
    if (keys.markerKey.size() != markerKeyLength ||
        !allOf(keys.markerKey, [](char c) { return c >= '0' && c <= '9'; })) {
        return "the branding marker key must be 4 ASCII digits, not \"" + keys.markerKey + "\"";
    }
    if (keys.keySuffix.size() != keySuffixLength ||
        !allOf(keys.keySuffix, [](char c) { return c >= 'a' && c <= 'z'; })) {
        return "the branding key suffix must be 6 lower-case ASCII letters, not \"" + keys.keySuffix + "\"";
    }
    return {};
}

text::Text brandingFileKey(std::string_view markerPart, const BrandingKeys& keys) {
    return text::asText(desEncipher(markerPart, keys.markerKey)) + keys.keySuffix;
}

BrandingContent readBrandingFile(std::string_view fileBytes, const BrandingKeys& keys) {
    using Kind = BrandingContent::Kind;
    if (isOversizedBrandingFile(fileBytes, keys)) {
        return {Kind::Missing, {}};
    }
    const std::vector<text::Bytes> parts = text::splitBytes(fileBytes, keys.separator);
    if (parts.size() != 2) {
        return {};
    }
    // Only the text of the marker part is tested, yet the key below is derived from all its bytes:
    // files exist whose marker part carries more after a zero byte.
    if (text::asText(parts[0]) != brandingTextMarker) {
        return {Kind::NoTexts, {}};
    }
    const text::Text plain = text::asText(desDecipher(parts[1], brandingFileKey(parts[0], keys)));
    text::TextList fields = text::split(plain, brandingFieldSeparator);
    if (fields.size() < fieldCount) {
        return {};
    }
    return {Kind::Texts,
            {std::move(fields[0]), std::move(fields[1]), std::move(fields[2]), std::move(fields[3]),
             std::move(fields[4]), std::move(fields[5])}};
}

ComposedBranding composeBrandingFile(const BrandingTexts& texts, std::string_view marker,
                                     const BrandingKeys& keys) {
    if (std::string error = checkBrandingKeys(keys); !error.empty()) {
        return {{}, std::move(error)};
    }

    text::Text joined;
    for (std::size_t i = 0; i < fieldCount; ++i) {
        const text::Text& field = *fieldAt(texts, i);
        const int number = static_cast<int>(i) + 1;
        if (field.find('\0') != text::Text::npos) {
            return {{}, "holds a zero byte", number};
        }
        // Searched as the reader searches, so a double-byte character whose second byte is a bar may
        // stand before "~|".
        if (text::find(field, brandingFieldSeparator) != -1) {
            return {{}, "holds the field separator \"|~|\"", number};
        }
        if (i > 0) {
            joined += brandingFieldSeparator;
        }
        joined += field;
    }
    // The reader drops an empty last field, so an empty sixth text needs a separator after it.
    if (texts.spareText.empty()) {
        joined += brandingFieldSeparator;
    }

    // With no separator inside a text, the one way a text can fail to come back is to end in "|~":
    // the reader's search then finds "|~|" one byte early, in "|~" + "|~|".
    const text::TextList fields = text::split(joined, brandingFieldSeparator);
    for (std::size_t i = 0; i < fieldCount; ++i) {
        if (i >= fields.size() || fields[i] != *fieldAt(texts, i)) {
            return {{}, "ends in \"|~\", which would run into the field separator", static_cast<int>(i) + 1};
        }
    }

    const text::Bytes enciphered = desEncipher(joined, brandingFileKey(marker, keys));
    text::Bytes bytes = text::Bytes(marker) + keys.separator + enciphered;

    const std::vector<text::Bytes> parts = text::splitBytes(bytes, keys.separator);
    if (parts.empty() || parts[0] != marker) {
        return {{}, "the marker runs into the separator \"" + keys.separator + "\""};
    }
    if (marker.size() > maxBrandingMarkerBytes) {
        return {{}, "the marker is longer than " + std::to_string(maxBrandingMarkerBytes) + " bytes"};
    }
    if (bytes.size() > maxBrandingFileBytes) {
        return {{}, "the file would be larger than " + std::to_string(maxBrandingFileBytes) + " bytes"};
    }
    if (parts.size() != 2 || parts[1] != enciphered) {
        return {{},
                "the enciphered texts happen to hold the separator \"" + keys.separator +
                    "\"; change any text a little"};
    }
    return {std::move(bytes), {}};
}

} // namespace qiwu::protocol
