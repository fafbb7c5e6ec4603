// The format of the branding file "reg.ryx", read and written in one place so that the launcher and
// the maker's tool cannot drift apart: a marker part ("1" when the file carries texts), a fixed 7-byte
// separator, and the six texts joined by "|~|" and enciphered with DES under a key derived from the
// marker part.
#pragma once

#include "common/state/Settings.h"
#include "common/text/TextOps.h"
#include "platform/branding/BrandingRecord.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace qiwu::platform {

inline constexpr std::string_view brandingFileName = "reg.ryx";
inline constexpr std::string_view brandingFieldSeparator = "|~|";
// The marker that says the file carries texts.
inline constexpr std::string_view brandingTextMarker = "1";
// The file is read and deciphered on the GUI thread at every start: a larger file, or a longer marker
// part (the bytes before the first separator, when there is one), counts as no file at all.
inline constexpr std::size_t maxBrandingFileBytes = 64 * 1024;
inline constexpr std::size_t maxBrandingMarkerBytes = 16;

// The key material both sides must share; see checkBrandingKeys for its form.
struct BrandingKeys {
    text::Text separator; // 7 printable ASCII bytes between the marker part and the enciphered part
    text::Text markerKey; // 4 ASCII digits: the key under which the marker part is enciphered
    text::Text keySuffix; // 6 lower-case ASCII letters appended to the enciphered marker
};

BrandingKeys brandingKeysOf(const state::Settings& settings);

// Why the key material cannot be used to write files, empty when it can. The reader takes whatever
// it is given: a file written with other values simply does not read.
std::string checkBrandingKeys(const BrandingKeys& keys);

// The file key: the whole marker part (zero bytes and all) enciphered under the marker key text, taken
// as text up to its first zero byte, followed by the key suffix.
text::Text brandingFileKey(std::string_view markerPart, const BrandingKeys& keys);

// True for file bytes beyond the size limits above.
bool isOversizedBrandingFile(std::string_view fileBytes, const BrandingKeys& keys);

// Steps after the file has been found and read: a file beyond the size limits is taken as missing
// (false, record untouched); otherwise fields 1 to 5 of record get the defaults, then the
// file's bytes are split at the separator (exactly 2 parts, else false); a marker part that is not "1"
// as text leaves the defaults and gives true; otherwise the second part is deciphered and split at
// "|~|" over whole GBK characters, and 6 or more fields replace all six texts (true), fewer leave the
// defaults (false).
bool applyBrandingFile(BrandingRecord& record, std::string_view fileBytes, const state::Settings& settings);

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
ComposedBranding composeBrandingFile(const BrandingRecord& texts, std::string_view marker,
                                     const BrandingKeys& keys);

} // namespace qiwu::platform
