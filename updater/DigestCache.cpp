/*
 * Turns a map of file digests into the cache's text and back, and moves that text to and from the
 * unit's folder. Loading reads the file up to a size limit and hands it to the parser, which
 * checks the header and unit and then takes each line apart field by field from the left. The
 * parser accepts a text wholly or not at all, and loading turns a refusal into an empty map.
 * Composer and parser must agree on field order, separators and the header, so a change to one
 * needs the same change in the other.
 */
#include "updater/DigestCache.h"

#include "common/text/HexDigits.h"

#include <algorithm>
#include <charconv>
#include <string>

namespace qiwu::updater {

namespace {

constexpr std::string_view header = "qiwu-digests 1 ";
constexpr std::string_view lineEnd = "\r\n";
constexpr std::string_view notMade = "-";
constexpr std::size_t shortMd5Digits = 16;
constexpr std::size_t sha256Digits = 64;
// Far above the records of any unit; a larger file is no cache of ours and is not read whole.
constexpr std::size_t maxCacheBytes = std::size_t{64} << 20;

text::Text cachePath(const text::Text& unitFolder) {
    return unitFolder + text::Text(digestCacheFileName);
}

// The next field up to a space, taken off the front of rest; nothing when there is no space.
std::optional<std::string_view> takeField(std::string_view& rest) {
    // Two spaces in a row give an empty field, which the number and digest checks then refuse.
    // When no space is left, rest stays as it was.
    const std::size_t space = rest.find(' ');
    if (space == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view field = rest.substr(0, space);
    rest.remove_prefix(space + 1);
    return field;
}

// A whole field of decimal digits (with a minus for a signed number) that fits the type.
template <typename Number> bool parseNumber(std::optional<std::string_view> field, Number& number) {
    if (!field || field->empty() || field->front() == '+') {
        return false;
    }
    const auto [end, error] = std::from_chars(field->data(), field->data() + field->size(), number);
    // Parsing stops at the first character that is no digit, so "12x" reads 12 but ends before the
    // field does and is refused.
    return error == std::errc{} && end == field->data() + field->size();
}

bool isHex(std::optional<std::string_view> field, std::size_t digits) {
    return field && field->size() == digits &&
           std::all_of(field->begin(), field->end(), text::isLowerHexDigit);
}

// Seven fields come off the front and what remains is the name, which may thus hold spaces: after
// "5 10 11 7 2", an MD5 and "-", the rest "data\a b.txt" is kept whole.
std::optional<std::pair<text::Text, DigestRecord>> parseRecord(std::string_view line) {
    DigestRecord record;
    // The line has no field for this flag, so it is set here for every record read.
    record.status.regular = true;
    if (!parseNumber(takeField(line), record.status.size) ||
        !parseNumber(takeField(line), record.status.modifiedNs) ||
        !parseNumber(takeField(line), record.status.changedNs) ||
        !parseNumber(takeField(line), record.status.inode) ||
        !parseNumber(takeField(line), record.status.device)) {
        return std::nullopt;
    }
    const std::optional<std::string_view> md5 = takeField(line);
    const std::optional<std::string_view> sha256 = takeField(line);
    if (!isHex(md5, shortMd5Digits) || !(isHex(sha256, sha256Digits) || sha256 == notMade) || line.empty()) {
        return std::nullopt;
    }
    record.shortMd5 = text::Text(*md5);
    record.sha256 = *sha256 == notMade ? text::Text{} : text::Text(*sha256);
    return std::pair(text::Text(line), std::move(record));
}

} // namespace

text::Text composeDigestCache(std::string_view unit, const DigestRecords& records) {
    text::Text text = text::Text(header) + text::Text(unit) + text::Text(lineEnd);
    for (const auto& [name, record] : records) {
        const os::FileStatus& status = record.status;
        text += std::to_string(status.size) + " " + std::to_string(status.modifiedNs) + " " +
                std::to_string(status.changedNs) + " " + std::to_string(status.inode) + " " +
                std::to_string(status.device) + " " + record.shortMd5 + " " +
                (record.sha256.empty() ? text::Text(notMade) : record.sha256) + " " + name +
                text::Text(lineEnd);
    }
    return text;
}

std::optional<DigestRecords> parseDigestCache(std::string_view text, std::string_view unit) {
    // Every line ends in CR LF, the last one included: a cache cut short is no cache.
    if (!text.ends_with(lineEnd)) {
        return std::nullopt;
    }
    // Found for certain, since the text ends in CR LF. For unit "u" the header is 16 characters,
    // so the first record starts at 18; a text that ends there gives an empty map, not a refusal.
    std::size_t end = text.find(lineEnd);
    if (text.substr(0, end) != text::Text(header) + text::Text(unit)) {
        return std::nullopt;
    }
    DigestRecords records;
    for (std::size_t start = end + lineEnd.size(); start < text.size(); start = end + lineEnd.size()) {
        end = text.find(lineEnd, start);
        std::optional<std::pair<text::Text, DigestRecord>> record =
            parseRecord(text.substr(start, end - start));
        // A name listed twice makes the insert fail and spoils the cache just as a malformed line
        // does.
        if (!record || !records.insert(std::move(*record)).second) {
            return std::nullopt;
        }
    }
    return records;
}

DigestRecords loadDigestCache(const text::Text& unitFolder, std::string_view unit) {
    const std::optional<text::Bytes> text = os::readFileAtMost(cachePath(unitFolder), maxCacheBytes);
    return text ? parseDigestCache(*text, unit).value_or(DigestRecords{}) : DigestRecords{};
}

bool saveDigestCache(const text::Text& unitFolder, std::string_view unit, const DigestRecords& records) {
    return os::writeFile(cachePath(unitFolder), composeDigestCache(unit, records));
}

} // namespace qiwu::updater
