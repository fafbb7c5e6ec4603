#include "common/protocol/UpdateManifest.h"

#include "common/os/Encoding.h"
#include "common/protocol/ApplicationKey.h"
#include "common/protocol/FileDigest.h"
#include "common/text/HexDigits.h"
#include "common/text/PercentEncoding.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <utility>

namespace qiwu::protocol {

// ---- Reading ----

text::Text cleanBlock(std::string_view text) {
    const text::Text withoutBreaks = text::replaceAll(text, manifestLineBreak, "");
    const text::Text withoutTabs = text::replaceAll(withoutBreaks, "\t", "");
    return text::trim(withoutTabs);
}

std::vector<text::TextList> manifestEntryFields(std::string_view body) {
    // The body is a network response: a zero byte ends the text, whatever follows it.
    const std::string_view text = body.substr(0, body.find('\0'));
    // One pass over the block for the lines and one per line for its fields keeps the parse linear
    // in the size of the manifest.
    const text::TextList lines =
        text::split(text::blockBetween(text, entriesStartMarker, entriesEndMarker), manifestLineBreak);
    std::vector<text::TextList> entries;
    entries.reserve(lines.size());
    for (const text::Text& line : lines) {
        // A line of blanks is not empty: it goes on and is dropped only for lack of fields.
        if (line.empty()) {
            continue;
        }
        text::TextList fields = text::split(line, manifestFieldSeparator);
        if (fields.size() >= 3) {
            entries.push_back(std::move(fields));
        }
    }
    return entries;
}

UpdateManifest parseManifest(std::string_view body) {
    const std::string_view text = body.substr(0, body.find('\0'));

    UpdateManifest manifest;
    manifest.versionText = cleanBlock(text::blockBetween(text, versionStartMarker, versionEndMarker));
    manifest.messageText = cleanBlock(text::blockBetween(text, messageStartMarker, messageEndMarker));
    for (text::TextList& fields : manifestEntryFields(text)) {
        manifest.entries.push_back(
            ManifestEntry{std::move(fields[0]), std::move(fields[1]), std::move(fields[2])});
    }
    return manifest;
}

bool isProgramKeyword(std::string_view fileName) {
    return text::lower(cleanBlock(fileName)) == launcherKey;
}

std::optional<UpdaterEntry> parseUpdaterManifest(std::string_view manifestText) {
    // One entry and nothing else: the block is split as a whole, so an entry spread over several lines,
    // or a second entry, gives a piece count other than three.
    const text::TextList fields = text::split(
        text::blockBetween(manifestText, entriesStartMarker, entriesEndMarker), manifestFieldSeparator);
    if (fields.size() != 3) {
        return std::nullopt;
    }
    return UpdaterEntry{fields[1], fields[2]};
}

bool isCheckableDigest(std::string_view shortMd5) {
    return shortMd5.size() == static_cast<std::size_t>(shortDigestLength) &&
           std::all_of(shortMd5.begin(), shortMd5.end(), text::isLowerHexDigit);
}

// ---- Writing ----

namespace {

// A GBK name as the terminal shows it.
std::string shown(std::string_view gbk) {
    return "\"" + os::gbkToUtf8(gbk).value_or(std::string(gbk)) + "\"";
}

std::string checkFileName(std::string_view path) {
    if (path.empty()) {
        return "a file has an empty name";
    }
    // The readers stop at a zero byte, so one would cut the manifest short.
    if (path.find('\0') != std::string_view::npos) {
        return "the file name " + shown(path) + " holds a zero byte, which ends the manifest for its readers";
    }
    // find steps over double-byte characters, so a GBK character whose second byte is 0x7C stays
    // allowed: the manifest's readers split the same way.
    if (text::find(path, manifestFieldSeparator) != -1) {
        return "the file name " + shown(path) + " holds a bar (|), which separates the manifest's fields";
    }
    if (path.find_first_of("\r\n") != std::string_view::npos) {
        return "the file name " + shown(path) + " holds a line break, which separates the manifest's entries";
    }
    if (text::find(path, entriesEndMarker) != -1) {
        return "the file name " + shown(path) + " holds \"" + std::string(entriesEndMarker) +
               "\", which ends the manifest's entries";
    }
    if (isProgramKeyword(path)) {
        return "the file name " + shown(path) + " reads as the keyword \"" + std::string(launcherKey) +
               "\", which stands for the program";
    }
    return {};
}

Checked<text::Text> entryLine(std::string_view fileName, const ReleaseFile& file, std::string_view baseUrl,
                              bool withCheck) {
    const std::string_view path = file.path;
    const std::string_view shortMd5 = file.shortMd5;
    Checked<std::string> urlPath =
        file.servedAt.empty() ? urlPathOf(path) : Checked<std::string>{file.servedAt, {}};
    if (!urlPath.ok()) {
        return {{}, urlPath.error};
    }
    text::Text line(fileName);
    line.append(manifestFieldSeparator)
        .append(shortMd5)
        .append(manifestFieldSeparator)
        .append(baseUrl)
        .append(urlPath.value);
    if (withCheck && file.check) {
        line.append(manifestFieldSeparator)
            .append(file.check->sha256)
            .append(manifestFieldSeparator)
            .append(std::to_string(file.check->size));
    }
    return {line, {}};
}

std::string checkTexts(const ReleaseTexts& texts) {
    std::string error = checkBlockText(texts.versionText, "version");
    return error.empty() ? checkBlockText(texts.messageText, "message") : error;
}

text::Text textBlocks(const ReleaseTexts& texts) {
    text::Text manifest;
    manifest.append(versionStartMarker).append(texts.versionText).append(versionEndMarker);
    manifest.append(manifestLineBreak);
    manifest.append(messageStartMarker).append(texts.messageText).append(messageEndMarker);
    manifest.append(manifestLineBreak);
    return manifest;
}

} // namespace

Checked<std::string> checkBaseUrl(std::string_view url) {
    const auto fail = [](std::string reason) { return Checked<std::string>{{}, "bad base URL: " + reason}; };
    for (const char ch : url) {
        const auto byte = static_cast<unsigned char>(ch);
        if (byte <= 0x20 || byte >= 0x7F) {
            return fail("only printable ASCII characters are allowed, no spaces (percent-encode the rest)");
        }
    }
    if (url.find(manifestFieldSeparator) != std::string_view::npos) {
        return fail("a bar (|) would split the manifest's fields");
    }
    for (const std::string_view marker : manifestMarkers) {
        if (url.find(marker) != std::string_view::npos) {
            return fail("\"" + std::string(marker) + "\" would end or open a block of the manifest");
        }
    }
    const text::Text lowered = text::lower(url);
    std::size_t schemeLength = 0;
    if (lowered.starts_with("http://")) {
        schemeLength = 7;
    } else if (lowered.starts_with("https://")) {
        schemeLength = 8;
    } else {
        return fail("it must start with http:// or https://");
    }
    if (url.find_first_of("?#") != std::string_view::npos) {
        return fail("a query or fragment would end up in front of the file paths");
    }
    const std::string_view rest = url.substr(schemeLength);
    const std::string_view authority = rest.substr(0, rest.find('/'));
    if (authority.find('@') != std::string_view::npos) {
        return fail("user names are not supported");
    }
    const std::size_t colon = authority.find(':');
    if (authority.substr(0, colon).empty()) {
        return fail("it names no host");
    }
    if (colon != std::string_view::npos) {
        const std::string_view portText = authority.substr(colon + 1);
        int port = 0;
        const auto [end, code] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
        if (portText.empty() || code != std::errc() || end != portText.data() + portText.size() || port < 1 ||
            port > 65535) {
            return fail("the port must be a number from 1 to 65535");
        }
    }
    std::string value(url);
    if (!value.ends_with('/')) {
        value += '/';
    }
    return {value, {}};
}

Checked<std::string> urlPathOf(std::string_view windowsRelativePath) {
    // Converted before it is split: in GBK the second byte of a character may be 0x5C, in UTF-8 never.
    const std::optional<std::string> utf8 = os::gbkToUtf8(windowsRelativePath);
    if (!utf8) {
        return {{}, "the file name " + shown(windowsRelativePath) + " is not valid GBK"};
    }
    // Each folder and file name encoded on its own, joined by "/".
    std::string encoded;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = utf8->find('\\', start);
        encoded += text::percentEncode(std::string_view(*utf8).substr(start, end - start));
        if (end == std::string::npos) {
            break;
        }
        encoded += '/';
        start = end + 1;
    }
    return {encoded, {}};
}

std::string checkBlockText(std::string_view text, std::string_view what) {
    // The readers stop at a zero byte, and a lone lead byte at the end would take the first byte of the
    // end marker as its second one, so that the block never ends.
    if (text.find('\0') != std::string_view::npos || !os::gbkToUtf8(text)) {
        return "the " + std::string(what) + " text is not valid GBK text";
    }
    // Each marker is found as the first occurrence in the whole manifest, so one inside a text would
    // open or close a block in the wrong place.
    for (const std::string_view marker : manifestMarkers) {
        if (text::find(text, marker) != -1) {
            return "the " + std::string(what) + " text holds \"" + std::string(marker) +
                   "\", a marker of the manifest's blocks";
        }
    }
    return {};
}

Checked<text::Text> composeUnitManifest(const ReleaseTexts& texts, std::string_view baseUrl,
                                        std::vector<ReleaseFile> files, std::string_view programPath) {
    if (files.empty()) {
        return {{}, "the unit has no files"};
    }
    if (std::string error = checkTexts(texts); !error.empty()) {
        return {{}, error};
    }
    // Byte order, so the same folder always gives the same manifest, whatever order the system lists.
    std::sort(files.begin(), files.end(),
              [](const ReleaseFile& a, const ReleaseFile& b) { return a.path < b.path; });

    text::Text entries;
    if (!programPath.empty()) {
        // The updater writes the program straight into the unit's folder, whatever the manifest names.
        if (text::find(programPath, "\\") != -1) {
            return {{}, "the program " + shown(programPath) + " must lie at the top of the unit folder"};
        }
        const auto program = std::find_if(files.begin(), files.end(),
                                          [&](const ReleaseFile& file) { return file.path == programPath; });
        if (program == files.end()) {
            return {{}, "the program " + shown(programPath) + " is not a file of the unit"};
        }
        Checked<text::Text> line = entryLine(launcherKey, *program, baseUrl, true);
        if (!line.ok()) {
            return line;
        }
        entries.append(line.value).append(manifestLineBreak);
        files.erase(program);
    }
    for (const ReleaseFile& file : files) {
        if (std::string error = checkFileName(file.path); !error.empty()) {
            return {{}, error};
        }
        Checked<text::Text> line = entryLine(file.path, file, baseUrl, true);
        if (!line.ok()) {
            return line;
        }
        entries.append(line.value).append(manifestLineBreak);
    }

    text::Text manifest = textBlocks(texts);
    manifest.append(entriesStartMarker).append(manifestLineBreak).append(entries);
    manifest.append(entriesEndMarker).append(manifestLineBreak);
    return {manifest, {}};
}

Checked<text::Text> composeUpdaterManifest(const ReleaseTexts& texts, std::string_view baseUrl,
                                           const ReleaseFile& updater) {
    if (std::string error = checkTexts(texts); !error.empty()) {
        return {{}, error};
    }
    if (std::string error = checkFileName(updater.path); !error.empty()) {
        return {{}, error};
    }
    Checked<text::Text> line = entryLine(updater.path, updater, baseUrl, false);
    if (!line.ok()) {
        return line;
    }
    text::Text manifest = textBlocks(texts);
    manifest.append(entriesStartMarker).append(line.value).append(entriesEndMarker).append(manifestLineBreak);
    return {manifest, {}};
}

Checked<std::string> contentUrlPathOf(const ReleaseFile& file) {
    if (!file.check) {
        return {{}, "a file is served by its content only with its SHA-256"};
    }
    // Split in URL form, where "/" only ever parts the pieces: in GBK a second byte may be 0x5C.
    const Checked<std::string> path = urlPathOf(file.path);
    if (!path.ok()) {
        return path;
    }
    return {file.check->sha256 + "/" + path.value.substr(path.value.rfind('/') + 1), {}};
}

std::optional<std::uint64_t> parseWholeNumber(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, code] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || code != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

} // namespace qiwu::protocol
