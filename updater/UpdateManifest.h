// The update manifest that the update server publishes for each unit (the launcher, an application,
// the updater): which files make up the unit, the short MD5 each must have and where to fetch it, plus
// a version text and a message text shown while the files are fetched. Pure text processing, no I/O.
#pragma once

#include "common/text/TextOps.h"

#include <string_view>
#include <vector>

namespace qiwu::updater {

// One entry line of the "[up]" block. Fields are kept exactly as written between the bars, blanks
// included; fileName is not checked here, the update run decides whether it may be written.
struct ManifestEntry {
    // Relative to the base folder of the update run, or the keyword "pt" (see isProgramKeyword).
    text::Text fileName;
    // Digits 9 to 24 of the lower-case MD5 of the wanted content; may be empty.
    text::Text shortMd5;
    // Full address, scheme included; may be empty.
    text::Text downloadUrl;

    bool operator==(const ManifestEntry&) const = default;
};

struct UpdateManifest {
    // Cleaned content of "[v]...[/v]"; empty when the block is missing.
    text::Text versionText;
    // Cleaned content of "[w]...[/w]"; empty when the block is missing.
    text::Text messageText;
    // One element per accepted line of "[up]...[/up]", in manifest order; repeats remain.
    std::vector<ManifestEntry> entries;

    bool operator==(const UpdateManifest&) const = default;
};

// Removes every CR LF pair and every tab, then trims half-width and full-width spaces. A lone CR or
// LF stays, also at the ends.
text::Text cleanBlock(std::string_view text);

// Parses a manifest. Takes the response body as it came: only the bytes before its first zero byte
// count. Never fails: a malformed manifest yields fewer entries or empty texts. Markers are matched
// case-sensitively and never from the second byte of a double-byte character. Entry lines are split
// at CR LF only (a manifest with bare LF line ends is one long line) and need at least three fields;
// fields after the third are ignored.
UpdateManifest parseManifest(std::string_view body);

// True when a manifest file name stands for the unit's program rather than a file: it equals "pt"
// once CR LF pairs and tabs are removed, surrounding spaces trimmed and letter case ignored.
bool isProgramKeyword(std::string_view fileName);

} // namespace qiwu::updater
