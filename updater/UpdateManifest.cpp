#include "updater/UpdateManifest.h"

#include <utility>

namespace qiwu::updater {

namespace {

constexpr std::string_view lineBreak = "\r\n";
constexpr std::string_view fieldSeparator = "|";

} // namespace

text::Text cleanBlock(std::string_view text) {
    const text::Text withoutBreaks = text::replaceAll(text, lineBreak, "");
    const text::Text withoutTabs = text::replaceAll(withoutBreaks, "\t", "");
    return text::trim(withoutTabs);
}

UpdateManifest parseManifest(std::string_view body) {
    // The body is a network response: a zero byte ends the text, whatever follows it.
    const std::string_view text = body.substr(0, body.find('\0'));

    UpdateManifest manifest;
    manifest.versionText = cleanBlock(text::blockBetween(text, "[v]", "[/v]"));
    manifest.messageText = cleanBlock(text::blockBetween(text, "[w]", "[/w]"));

    // One pass over the block for the lines and one per line for its fields keeps the parse linear
    // in the size of the manifest.
    const text::TextList lines = text::split(text::blockBetween(text, "[up]", "[/up]"), lineBreak);
    manifest.entries.reserve(lines.size());
    for (const text::Text& line : lines) {
        // A line of blanks is not empty: it goes on and is dropped only for lack of fields.
        if (line.empty()) {
            continue;
        }
        text::TextList fields = text::split(line, fieldSeparator);
        if (fields.size() < 3) {
            continue;
        }
        manifest.entries.push_back(
            ManifestEntry{std::move(fields[0]), std::move(fields[1]), std::move(fields[2])});
    }
    return manifest;
}

bool isProgramKeyword(std::string_view fileName) {
    return text::lower(cleanBlock(fileName)) == "pt";
}

} // namespace qiwu::updater
