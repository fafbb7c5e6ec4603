/*
 * Keeps a manifest body and its two validators in one file in the unit's folder, and reads them
 * back. Saving writes a line naming the unit, one line for each validator, a blank line and then
 * the body; loading takes them off in the same order, so composing and parsing must change
 * together. Content of another form, or kept for another unit, gives nothing instead of a partial
 * result.
 */
#include "updater/KeptManifest.h"

#include "common/os/FileSystem.h"

namespace qiwu::updater {

namespace {

constexpr std::string_view header = "qiwu-manifest 1 ";
constexpr std::string_view etagName = "etag=";
constexpr std::string_view lastModifiedName = "last-modified=";
constexpr std::string_view lineEnd = "\r\n";
// The programs read no larger manifest (http::PageLimits), and the head is a few hundred bytes.
constexpr std::size_t maxKeptBytes = (std::size_t{1} << 20) + 4096;

text::Text keptPath(const text::Text& unitFolder) {
    return unitFolder + text::Text(keptManifestFileName);
}

// The line at the front of rest without its CR LF, taken off; nothing when rest holds no line end.
std::optional<std::string_view> takeLine(std::string_view& rest) {
    // Without a line end, rest stays as it was; otherwise it moves past the CR LF, so repeated
    // calls walk down the head.
    const std::size_t end = rest.find(lineEnd);
    if (end == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end + lineEnd.size());
    return line;
}

// A missing line passes straight through as nothing, while "etag=" with nothing after it gives an
// empty text, which is a valid value.
std::optional<text::Text> valueAfter(std::optional<std::string_view> line, std::string_view name) {
    if (!line || !line->starts_with(name)) {
        return std::nullopt;
    }
    return text::Text(line->substr(name.size()));
}

} // namespace

text::Bytes composeKeptManifest(std::string_view unit, const KeptManifest& kept) {
    text::Bytes bytes;
    bytes.append(header).append(unit).append(lineEnd);
    bytes.append(etagName).append(kept.validators.etag).append(lineEnd);
    bytes.append(lastModifiedName).append(kept.validators.lastModified).append(lineEnd);
    // The body goes last and unaltered: it may hold line ends of its own, because parsing stops
    // splitting at the blank line.
    bytes.append(lineEnd).append(kept.body);
    return bytes;
}

std::optional<KeptManifest> parseKeptManifest(std::string_view bytes, std::string_view unit) {
    std::string_view rest = bytes;
    const std::optional<std::string_view> first = takeLine(rest);
    if (!first || *first != text::Text(header) + text::Text(unit)) {
        return std::nullopt;
    }
    std::optional<text::Text> etag = valueAfter(takeLine(rest), etagName);
    std::optional<text::Text> lastModified = valueAfter(takeLine(rest), lastModifiedName);
    const std::optional<std::string_view> blank = takeLine(rest);
    // One validator may be empty, but not both, which matches what saving agrees to write.
    if (!etag || !lastModified || !blank || !blank->empty() || (etag->empty() && lastModified->empty())) {
        return std::nullopt;
    }
    return KeptManifest{{std::move(*etag), std::move(*lastModified)}, text::Bytes(rest)};
}

std::optional<KeptManifest> loadKeptManifest(const text::Text& unitFolder, std::string_view unit) {
    const std::optional<text::Bytes> bytes = os::readFileAtMost(keptPath(unitFolder), maxKeptBytes);
    return bytes ? parseKeptManifest(*bytes, unit) : std::nullopt;
}

bool saveKeptManifest(const text::Text& unitFolder, std::string_view unit, const KeptManifest& kept) {
    // Parsing would refuse a file without validators, so none is written, and an earlier one is
    // removed so that it does not stand in for this manifest.
    if (kept.validators.empty()) {
        forgetKeptManifest(unitFolder);
        return true;
    }
    return os::writeFile(keptPath(unitFolder), composeKeptManifest(unit, kept));
}

void forgetKeptManifest(const text::Text& unitFolder) {
    os::removeFile(keptPath(unitFolder));
}

} // namespace qiwu::updater
