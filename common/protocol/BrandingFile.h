// The format of the branding file "reg.ryx", read and written in one place so that the launcher and
// the maker's tool cannot drift apart: a marker part ("1" when the file carries texts), a fixed 7-byte
// separator, and the six texts joined by "|~|" and enciphered with DES under a key derived from the
// marker part.
#pragma once

#include "common/text/TextOps.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace qiwu::protocol {

inline constexpr std::string_view brandingFieldSeparator = "|~|";
// The marker that says the file carries texts.
inline constexpr std::string_view brandingTextMarker = "1";
// The file is read and deciphered on the GUI thread at every start: a larger file, or a longer marker
// part (the bytes before the first separator, when there is one), counts as no file at all.
inline constexpr std::size_t maxBrandingFileBytes = 64 * 1024;
inline constexpr std::size_t maxBrandingMarkerBytes = 16;

// The six texts of the branding file, GBK, in the file's order.
struct BrandingTexts {
    text::Text supportContact; // instant-messaging number shown in the title and the purchase caption
    text::Text companyName;    // first piece of the title
    text::Text webSite;        // shown at the end of the title, never opened
    text::Text paymentUrl;     // the purchase link and the purchase window's page
    text::Text advertUrl;      // the advert strip's page
    text::Text spareText;      // the file's sixth field, read by nothing

    friend bool operator==(const BrandingTexts&, const BrandingTexts&) = default;
};

// The key material both sides must share; see checkBrandingKeys for its form.
struct BrandingKeys {
    text::Text separator; // 7 printable ASCII bytes between the marker part and the enciphered part
    text::Text markerKey; // 4 ASCII digits: the key under which the marker part is enciphered
    text::Text keySuffix; // 6 lower-case ASCII letters appended to the enciphered marker
};

// Why the key material cannot be used to write files, empty when it can. The reader takes whatever
// it is given: a file written with other values simply does not read.
std::string checkBrandingKeys(const BrandingKeys& keys);

// The file key: the whole marker part (zero bytes and all) enciphered under the marker key text, taken
// as text up to its first zero byte, followed by the key suffix.
text::Text brandingFileKey(std::string_view markerPart, const BrandingKeys& keys);

// True for file bytes beyond the size limits above.
bool isOversizedBrandingFile(std::string_view fileBytes, const BrandingKeys& keys);

struct BrandingContent {
    enum class Kind {
        Missing,  // beyond the size limits: taken as no file at all
        Unusable, // not 2 parts at the separator, or fewer than six texts
        NoTexts,  // a marker part that is not "1" as text
        Texts,    // six texts
    };
    Kind kind = Kind::Unusable;
    BrandingTexts texts; // filled only for Texts
};

// Reads a file's bytes: beyond the size limits it is Missing; otherwise the bytes are split at the
// separator (exactly 2 parts, else Unusable); a marker part that is not "1" as text gives NoTexts;
// otherwise the second part is deciphered and split at "|~|" over whole GBK characters, and 6 or more
// fields give the first six as Texts, fewer give Unusable.
BrandingContent readBrandingFile(std::string_view fileBytes, const BrandingKeys& keys);

struct ComposedBranding {
    text::Bytes bytes;
    std::string error; // why no file could be made, empty on success
    int badText = 0;   // 1 to 6 when the error is about that text; error then reads after its name

    bool ok() const { return error.empty(); }
};

// The bytes of a branding file that carries texts (GBK), behind marker (normally "1"); with the
// marker "1" and the same keys, it reads back as exactly these six texts. An empty sixth text gets a
// closing "|~|", since the reader drops an empty last field. Fails for bad key material, a zero byte
// in a text, a text holding "|~|" (whole GBK characters considered) or ending in "|~", a marker that
// holds or runs into the separator, and enciphered bytes that happen to hold the separator, and a
// marker or a whole file beyond the size limits.
ComposedBranding composeBrandingFile(const BrandingTexts& texts, std::string_view marker,
                                     const BrandingKeys& keys);

} // namespace qiwu::protocol
