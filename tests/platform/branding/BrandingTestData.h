// Settings and file bytes shared by the branding tests. The files here are put together from the
// cipher and the text operations directly, not by the writer under test, so that a fault shared by
// the writer and the reader does not cancel out.
#pragma once

#include "common/os/Encoding.h"
#include "common/protocol/DesCipher.h"
#include "common/state/Settings.h"
#include "common/text/TextOps.h"

#include <string_view>

namespace qiwu::platform::test {

// Key material and hosts that differ from every compiled-in default, so that a reader falling back
// on the defaults shows.
inline state::Settings brandingSettings() {
    state::Settings settings = state::Settings::defaults();
    settings.supportContact = "10086";
    settings.siteHost = "site.test:8081";
    settings.payHost = "pay.test";
    settings.brandingSeparator = "<%SEP%>";
    settings.brandingMarkerKey = "5731";
    settings.brandingKeySuffix = "kqzvte";
    return settings;
}

inline text::Text gbk(std::string_view utf8) {
    return os::utf8ToGbk(utf8).value_or("<no GBK form>");
}

// The file key as the format defines it: every byte of the marker part enciphered under the marker key
// text, up to the first zero byte, then the suffix.
inline text::Text fileKeyFor(std::string_view markerPart) {
    return text::asText(protocol::desEncipher(markerPart, "5731")) + "kqzvte";
}

// marker, separator, the branding text enciphered under the key of keyMarker.
inline text::Bytes brandingBytes(std::string_view marker, std::string_view plain,
                                 std::string_view keyMarker) {
    return text::Bytes(marker) + "<%SEP%>" + protocol::desEncipher(plain, fileKeyFor(keyMarker));
}

inline text::Bytes brandingBytes(std::string_view marker, std::string_view plain) {
    return brandingBytes(marker, plain, marker);
}

} // namespace qiwu::platform::test
