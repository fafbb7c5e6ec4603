// The update manifest that the update server publishes for each unit (the launcher, an application,
// the updater): which files make up the unit, the short MD5 each must have and where to fetch it, plus
// a version text and a message text shown while the files are fetched. The readers (the updater's and
// the launcher's for the updater's own manifest) and the writer the release tool uses sit side by side,
// so that they share the markers and the keyword. Pure text processing, no I/O.
#pragma once

#include "common/text/TextOps.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qiwu::protocol {

// The markers of the manifest's blocks: the version text, the message text, the entries, and a spare
// block that nothing reads but that a text must not hold either.
inline constexpr std::string_view versionStartMarker = "[v]";
inline constexpr std::string_view versionEndMarker = "[/v]";
inline constexpr std::string_view messageStartMarker = "[w]";
inline constexpr std::string_view messageEndMarker = "[/w]";
inline constexpr std::string_view entriesStartMarker = "[up]";
inline constexpr std::string_view entriesEndMarker = "[/up]";
inline constexpr std::string_view spareStartMarker = "[b]";
inline constexpr std::string_view spareEndMarker = "[/b]";
inline constexpr std::array<std::string_view, 8> manifestMarkers = {
    versionStartMarker, versionEndMarker, messageStartMarker, messageEndMarker,
    entriesStartMarker, entriesEndMarker, spareStartMarker,   spareEndMarker};
// Between the entries of the "[up]" block and between the fields of an entry.
inline constexpr std::string_view manifestLineBreak = "\r\n";
inline constexpr std::string_view manifestFieldSeparator = "|";

// ---- Reading, for the updater ----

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

// The fields of each accepted entry line of the "[up]" block, in manifest order: at least three per
// line, none of them changed. parseManifest keeps the first three of each.
std::vector<text::TextList> manifestEntryFields(std::string_view body);

// Removes every CR LF pair and every tab, then trims half-width and full-width spaces. A lone CR or
// LF stays, also at the ends.
text::Text cleanBlock(std::string_view text);

// Parses a manifest. Takes the response body as it came: only the bytes before its first zero byte
// count. Never fails: a malformed manifest yields fewer entries or empty texts. Markers are matched
// case-sensitively and never from the second byte of a double-byte character. Entry lines are split
// at CR LF only (a manifest with bare LF line ends is one long line) and need at least three fields;
// fields after the third are ignored.
UpdateManifest parseManifest(std::string_view body);

// True when a manifest file name stands for the unit's program rather than a file: it equals the
// launcher's key "pt" once CR LF pairs and tabs are removed, surrounding spaces trimmed and letter
// case ignored.
bool isProgramKeyword(std::string_view fileName);

// ---- Reading, for the launcher that fetches the missing updater ----

// The one entry of the updater's own manifest that the launcher uses. The file name field is never
// used: the destination is always "up.ryx".
struct UpdaterEntry {
    text::Text shortMd5;    // the second field: a short digest the download must have, or anything else
    text::Text downloadUrl; // where "up.ryx" comes from, exactly as written

    bool operator==(const UpdaterEntry&) const = default;
};

// The entry of the "[up]" block of the updater's manifest text: the whole block, neither cleaned nor
// split into lines, must split at "|" into exactly three pieces. Nothing otherwise, also when either
// marker is missing; line breaks inside the block stay in the pieces.
std::optional<UpdaterEntry> parseUpdaterManifest(std::string_view manifestText);

// True when the second field of the entry is a short digest the download is checked against: 16
// lower-case hexadecimal digits. Any other text ("0", upper-case digits, nothing) checks nothing.
bool isCheckableDigest(std::string_view shortMd5);

// ---- Writing, for the release tool ----

// A value, or the reason there is none (a sentence for the user, no trailing full stop).
template <typename T> struct Checked {
    T value{};
    std::string error;

    bool ok() const { return error.empty(); }
};

// A manifest field that holds a number: decimal digits only, no sign or blanks, within 64 bits.
std::optional<std::uint64_t> parseWholeNumber(std::string_view text);

// The size and SHA-256 (64 lower-case hex digits) a file must have. A signed manifest's entry lines
// carry them as a fourth and fifth field, which the plain reader passes over.
struct FileCheck {
    std::string sha256;
    std::uint64_t size = 0;

    bool operator==(const FileCheck&) const = default;
};

// One file of a unit: its path relative to the unit folder in Windows form (GBK, backslashes), the
// 16-digit short MD5 of its content and, for a signed release, its size and SHA-256.
struct ReleaseFile {
    text::Text path;
    text::Text shortMd5;
    std::optional<FileCheck> check = std::nullopt;
    // Where the file is served below the base address (URL form); empty: at its path in the unit's
    // folder (urlPathOf).
    std::string servedAt = {};

    bool operator==(const ReleaseFile&) const = default;
};

// The texts shown by the updater while it fetches files; GBK.
struct ReleaseTexts {
    text::Text versionText;
    text::Text messageText;
};

// Checks a base download address and gives it with a trailing slash. It must be an absolute http or
// https address with a host (and a port of 1 to 65535 when it names one), without query, fragment or
// user name, made of printable ASCII; a bar would split the manifest field, and a block marker such
// as "[/up]" would end the entries inside an address.
Checked<std::string> checkBaseUrl(std::string_view url);

// The URL form of a Windows-form relative path: slashes between the pieces, each piece the UTF-8 of
// its name with every byte but the unreserved ones (letters, digits, "-", ".", "_", "~") percent-
// encoded. UTF-8 rather than GBK because that is how the served tree's names look on the server.
Checked<std::string> urlPathOf(std::string_view windowsRelativePath);

// The path below the base address at which a file is served by its content: "<sha256>/<name>", its
// SHA-256 in hexadecimal and the last piece of its path in URL form. It never names two contents, so a
// cache may keep what it serves for ever. Needs the file's check.
Checked<std::string> contentUrlPathOf(const ReleaseFile& file);

// The reason why a version or message text cannot stand in a manifest, empty when it can: a block
// marker inside it would cut the manifest apart, and so would a zero byte or bytes that are not GBK.
// what names the text in the message.
std::string checkBlockText(std::string_view text, std::string_view what);

// The manifest of a unit: "[v]", "[w]", then "[up]" with one CR LF line per file,
// "name|shortMd5|baseUrl + urlPath", followed by "|sha256|size" for a file with a check. When programPath is
// not empty, that file is listed first, under the keyword "pt", which tells the updater to write it as the
// unit's program; the other files follow in byte order of their paths. baseUrl must have passed checkBaseUrl.
// Fails for an empty list, a programPath that is not one of the files, and names that the manifest cannot
// carry (a bar, a line break, a zero byte, the end marker of the entries block, or a name that reads as the
// keyword).
Checked<text::Text> composeUnitManifest(const ReleaseTexts& texts, std::string_view baseUrl,
                                        std::vector<ReleaseFile> files, std::string_view programPath);

// The updater's own manifest: "[v]", "[w]", then the entries block with the single entry on the same
// line as its markers, "[up]up.ryx|shortMd5|address[/up]", because the launcher splits the whole block
// at "|" and needs exactly three pieces; the file's check, if any, is not written here.
Checked<text::Text> composeUpdaterManifest(const ReleaseTexts& texts, std::string_view baseUrl,
                                           const ReleaseFile& updater);

} // namespace qiwu::protocol
