#include "platform/branding/BrandingFile.h"

#include "platform/DesCipher.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace qiwu::platform {
namespace {

constexpr std::size_t separatorLength = 7;
constexpr std::size_t markerKeyLength = 4;
constexpr std::size_t keySuffixLength = 6;
constexpr std::size_t fieldCount = 6;

struct ParsedBranding {
    enum class Content { Missing, Unusable, NoTexts, Texts };
    Content content = Content::Unusable;
    text::TextList fields; // at least six when content is Texts
};

// The reading steps without the record, so that the writer can check its output with them.
ParsedBranding parseBrandingFile(std::string_view fileBytes, const BrandingKeys& keys) {
    if (isOversizedBrandingFile(fileBytes, keys))
        return {ParsedBranding::Content::Missing, {}};
    const std::vector<text::Bytes> parts = text::splitBytes(fileBytes, keys.separator);
    if (parts.size() != 2)
        return {};
    // Only the text of the marker part is tested, yet the key below is derived from all its bytes:
    // files exist whose marker part carries more after a zero byte.
    if (text::asText(parts[0]) != brandingTextMarker)
        return {ParsedBranding::Content::NoTexts, {}};
    const text::Text plain = text::asText(desDecipher(parts[1], brandingFileKey(parts[0], keys)));
    text::TextList fields = text::split(plain, brandingFieldSeparator);
    if (fields.size() < fieldCount)
        return {};
    return {ParsedBranding::Content::Texts, std::move(fields)};
}

const text::Text* fieldAt(const BrandingRecord& record, std::size_t index) {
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

BrandingKeys brandingKeysOf(const state::Settings& settings) {
    return {settings.brandingSeparator, settings.brandingMarkerKey, settings.brandingKeySuffix};
}

std::string checkBrandingKeys(const BrandingKeys& keys) {
    if (keys.separator.size() != separatorLength ||
        !allOf(keys.separator, [](char c) { return c >= 0x20 && c <= 0x7E; }))
        return "the branding separator must be 7 printable ASCII characters, not \"" + keys.separator + "\"";
    if (keys.markerKey.size() != markerKeyLength ||
        !allOf(keys.markerKey, [](char c) { return c >= '0' && c <= '9'; }))
        return "the branding marker key must be 4 ASCII digits, not \"" + keys.markerKey + "\"";
    if (keys.keySuffix.size() != keySuffixLength ||
        !allOf(keys.keySuffix, [](char c) { return c >= 'a' && c <= 'z'; }))
        return "the branding key suffix must be 6 lower-case ASCII letters, not \"" + keys.keySuffix + "\"";
    return {};
}

text::Text brandingFileKey(std::string_view markerPart, const BrandingKeys& keys) {
    return text::asText(desEncipher(markerPart, keys.markerKey)) + keys.keySuffix;
}

bool applyBrandingFile(BrandingRecord& record, std::string_view fileBytes, const state::Settings& settings) {
    ParsedBranding parsed = parseBrandingFile(fileBytes, brandingKeysOf(settings));
    if (parsed.content == ParsedBranding::Content::Missing)
        return false;
    const BrandingRecord defaults = defaultBranding(settings);
    record.supportContact = defaults.supportContact;
    record.companyName = defaults.companyName;
    record.webSite = defaults.webSite;
    record.paymentUrl = defaults.paymentUrl;
    record.advertUrl = defaults.advertUrl;

    switch (parsed.content) {
    case ParsedBranding::Content::Missing:
    case ParsedBranding::Content::Unusable:
        return false;
    case ParsedBranding::Content::NoTexts:
        return true;
    case ParsedBranding::Content::Texts:
        break;
    }
    text::TextList& fields = parsed.fields;
    record.supportContact = std::move(fields[0]);
    record.companyName = std::move(fields[1]);
    record.webSite = std::move(fields[2]);
    record.paymentUrl = std::move(fields[3]);
    record.advertUrl = std::move(fields[4]);
    record.spareText = std::move(fields[5]);
    return true;
}

ComposedBranding composeBrandingFile(const BrandingRecord& texts, std::string_view marker,
                                     const BrandingKeys& keys) {
    if (std::string error = checkBrandingKeys(keys); !error.empty())
        return {{}, std::move(error)};

    text::Text joined;
    for (std::size_t i = 0; i < fieldCount; ++i) {
        const text::Text& field = *fieldAt(texts, i);
        const int number = static_cast<int>(i) + 1;
        if (field.find('\0') != text::Text::npos)
            return {{}, "holds a zero byte", number};
        // Searched as the reader searches, so a double-byte character whose second byte is a bar may
        // stand before "~|".
        if (text::find(field, brandingFieldSeparator) != -1)
            return {{}, "holds the field separator \"|~|\"", number};
        if (i > 0)
            joined += brandingFieldSeparator;
        joined += field;
    }
    // The reader drops an empty last field, so an empty sixth text needs a separator after it.
    if (texts.spareText.empty())
        joined += brandingFieldSeparator;

    // With no separator inside a text, the one way a text can fail to come back is to end in "|~":
    // the reader's search then finds "|~|" one byte early, in "|~" + "|~|".
    const text::TextList fields = text::split(joined, brandingFieldSeparator);
    for (std::size_t i = 0; i < fieldCount; ++i) {
        if (i >= fields.size() || fields[i] != *fieldAt(texts, i))
            return {{}, "ends in \"|~\", which would run into the field separator", static_cast<int>(i) + 1};
    }

    const text::Bytes enciphered = desEncipher(joined, brandingFileKey(marker, keys));
    text::Bytes bytes = text::Bytes(marker) + keys.separator + enciphered;

    const std::vector<text::Bytes> parts = text::splitBytes(bytes, keys.separator);
    if (parts.empty() || parts[0] != marker)
        return {{}, "the marker runs into the separator \"" + keys.separator + "\""};
    if (marker.size() > maxBrandingMarkerBytes)
        return {{}, "the marker is longer than " + std::to_string(maxBrandingMarkerBytes) + " bytes"};
    if (bytes.size() > maxBrandingFileBytes)
        return {{}, "the file would be larger than " + std::to_string(maxBrandingFileBytes) + " bytes"};
    if (parts.size() != 2 || parts[1] != enciphered)
        return {{},
                "the enciphered texts happen to hold the separator \"" + keys.separator +
                    "\"; change any text a little"};
    return {std::move(bytes), {}};
}

} // namespace qiwu::platform
