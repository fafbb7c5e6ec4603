// Composes the update manifests that the update server publishes: one per unit (the launcher's folder
// or an application's folder), and the one-line form of the updater's own manifest. Pure text work;
// the folder is read elsewhere (UnitFolder.h).
#pragma once

#include "common/text/TextOps.h"

#include <string>
#include <string_view>
#include <vector>

namespace qiwu::tools {

// A value, or the reason there is none (a sentence for the user, no trailing full stop).
template <typename T> struct Checked {
    T value{};
    std::string error;

    bool ok() const { return error.empty(); }
};

// One file of a unit: its path relative to the unit folder in Windows form (GBK, backslashes) and the
// 16-digit short MD5 of its content.
struct ReleaseFile {
    text::Text path;
    text::Text shortMd5;

    bool operator==(const ReleaseFile&) const = default;
};

// The texts shown by the updater while it fetches files; GBK.
struct ReleaseTexts {
    text::Text versionText;
    text::Text messageText;
};

// Checks a base download address and gives it with a trailing slash. It must be an absolute http or
// https address with a host (and a port of 1 to 65535 when it names one), without query, fragment or
// user name, made of printable ASCII; a bar would split the manifest field.
Checked<std::string> checkBaseUrl(std::string_view url);

// The URL form of a Windows-form relative path: slashes between the pieces, each piece the UTF-8 of
// its name with every byte but the unreserved ones (letters, digits, "-", ".", "_", "~") percent-
// encoded. UTF-8 rather than GBK because that is how the served tree's names look on the server.
Checked<std::string> urlPathOf(std::string_view windowsRelativePath);

// The reason why a version or message text cannot stand in a manifest, empty when it can: a block
// marker inside it would cut the manifest apart. what names the text in the message.
std::string checkBlockText(std::string_view text, std::string_view what);

// The manifest of a unit: "[v]", "[w]", then "[up]" with one CR LF line per file,
// "name|shortMd5|baseUrl + urlPath". When programPath is not empty, that file is listed first, under
// the keyword "pt", which tells the updater to write it as the unit's program; the other files follow
// in byte order of their paths. baseUrl must have passed checkBaseUrl. Fails for an empty list, a
// programPath that is not one of the files, and names that the manifest cannot carry (a bar, a line
// break, the end marker of the entries block, or a name that reads as the keyword).
Checked<text::Text> composeUnitManifest(const ReleaseTexts& texts, std::string_view baseUrl,
                                        std::vector<ReleaseFile> files, std::string_view programPath);

// The updater's own manifest: "[v]", "[w]", then the entries block with the single entry on the same
// line as its markers, "[up]up.ryx|shortMd5|address[/up]", because the launcher splits the whole block
// at "|" and needs exactly three pieces.
Checked<text::Text> composeUpdaterManifest(const ReleaseTexts& texts, std::string_view baseUrl,
                                           const ReleaseFile& updater);

} // namespace qiwu::tools
