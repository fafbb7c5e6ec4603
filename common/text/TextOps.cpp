#include "common/text/TextOps.h"

#include <cstdint>
#include <cstring>
#include <limits>

namespace qiwu::text {

namespace {

constexpr std::size_t npos = std::string_view::npos;

constexpr unsigned char byteAt(std::string_view text, std::size_t i) {
    return static_cast<unsigned char>(text[i]);
}

constexpr unsigned char foldAscii(unsigned char byte) {
    return (byte >= 'A' && byte <= 'Z') ? static_cast<unsigned char>(byte + ('a' - 'A')) : byte;
}

constexpr std::uint64_t everyByte(unsigned char value) {
    return 0x0101010101010101u * value;
}

// The classic test for whether a word holds a zero byte: exact for the word as a whole, though the
// marker bits it leaves may name the wrong bytes above a zero byte, so never use it byte by byte.
constexpr bool hasZeroByte(std::uint64_t word) {
    return ((word - everyByte(0x01)) & ~word & everyByte(0x80)) != 0;
}

// Whether all eight bytes of the word are lead bytes: the high bit set, and neither 0x80 nor 0xFF.
constexpr bool allLeadBytes(std::uint64_t word) {
    return (word & everyByte(0x80)) == everyByte(0x80) && !hasZeroByte(word ^ everyByte(0x80)) &&
           !hasZeroByte(~word);
}

// Whether pos begins a character when characters are counted from `from`, itself a character start.
// A byte that is no lead byte always ends a character (single byte or second byte), so only the run of
// lead bytes right before pos matters: they pair up from the run's start, and pos begins a character
// exactly when the run has even length. Callers move `from` forward past each position they test, which
// keeps the backward walks linear over a whole scan.
bool beginsCharacter(std::string_view text, std::size_t from, std::size_t pos) {
    std::size_t run = 0;
    // Chinese text is one long run of lead bytes, so the run is first counted by words.
    while (pos - from >= 32) {
        std::uint64_t words[4];
        std::memcpy(words, text.data() + pos - 32, sizeof words);
        if (!(allLeadBytes(words[0]) && allLeadBytes(words[1]) && allLeadBytes(words[2]) &&
              allLeadBytes(words[3]))) {
            break;
        }
        pos -= 32;
        run += 32;
    }
    while (pos - from >= 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, text.data() + pos - 8, sizeof word);
        if (!allLeadBytes(word)) {
            break;
        }
        pos -= 8;
        run += 8;
    }
    while (pos > from && isLeadByte(text[pos - 1])) {
        --pos;
        ++run;
    }
    return run % 2 == 0;
}

// The bytes compared with ASCII letters folded, where `text` begins on a character: the second byte of a
// double-byte character may lie in A-Z and must then match exactly, or two different characters would
// compare equal.
bool equalIgnoringCase(std::string_view text, std::string_view target) {
    for (std::size_t i = 0; i < target.size(); ++i) {
        if (isLeadByte(text[i])) {
            if (text[i] != target[i] || (i + 1 < target.size() && text[i + 1] != target[i + 1])) {
                return false;
            }
            ++i;
        } else if (foldAscii(byteAt(text, i)) != foldAscii(byteAt(target, i))) {
            return false;
        }
    }
    return true;
}

// Position (0-based) of the first byte at or after pos and at or before last that may begin a match of
// target; npos when none.
std::size_t nextCandidate(std::string_view text, std::string_view target, std::size_t pos, std::size_t last,
                          Case mode) {
    const unsigned char first = byteAt(target, 0);
    const unsigned char folded = foldAscii(first);
    const bool letter = folded >= 'a' && folded <= 'z';
    if (mode == Case::Sensitive || !letter) {
        const void* hit = std::memchr(text.data() + pos, first, last - pos + 1);
        return hit == nullptr ? npos : static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
    }
    for (; pos <= last; ++pos) {
        if (foldAscii(byteAt(text, pos)) == folded) {
            return pos;
        }
    }
    return npos;
}

// find with 0-based positions; npos when there is no match.
std::size_t findFrom(std::string_view text, std::string_view target, std::size_t from, Case mode) {
    if (target.empty() || from >= text.size() || target.size() > text.size() - from) {
        return npos;
    }
    const std::size_t last = text.size() - target.size();
    std::size_t boundary = from;
    std::size_t pos = from;
    while (pos <= last) {
        pos = nextCandidate(text, target, pos, last, mode);
        if (pos == npos) {
            return npos;
        }
        if (!beginsCharacter(text, boundary, pos)) {
            // pos is a second byte, so the next byte begins a character.
            boundary = pos + 1;
            pos = boundary;
            continue;
        }
        const bool same = mode == Case::Sensitive
                              ? std::memcmp(text.data() + pos + 1, target.data() + 1, target.size() - 1) == 0
                              : equalIgnoringCase(text.substr(pos), target);
        if (same) {
            return pos;
        }
        boundary = pos;
        pos += characterLength(text, pos);
    }
    return npos;
}

// Start of the last match of marker that begins on a character; npos when none.
std::size_t findLastCharacterAligned(std::string_view text, std::string_view marker) {
    std::size_t found = npos;
    for (std::size_t pos = findFrom(text, marker, 0, Case::Sensitive); pos != npos;
         pos = findFrom(text, marker, pos + characterLength(text, pos), Case::Sensitive)) {
        found = pos;
    }
    return found;
}

std::size_t markerPosition(std::string_view text, std::string_view marker, Occurrence which) {
    return which == Occurrence::First ? findFrom(text, marker, 0, Case::Sensitive)
                                      : findLastCharacterAligned(text, marker);
}

// Length of the space character at i (half-width or full-width), 0 when there is none.
std::size_t spaceLength(std::string_view text, std::size_t i) {
    if (text[i] == ' ') {
        return 1;
    }
    if (byteAt(text, i) == 0xA1 && i + 1 < text.size() && byteAt(text, i + 1) == 0xA1) {
        return 2;
    }
    return 0;
}

int toPosition(std::size_t index) {
    return index == npos ? -1 : static_cast<int>(index + 1);
}

std::size_t toIndex(int position) {
    return position < 1 ? 0 : static_cast<std::size_t>(position) - 1;
}

} // namespace

int find(std::string_view text, std::string_view target, int start, Case mode) {
    const std::size_t from = toIndex(start);
    if (target.empty()) {
        return from < text.size() ? 1 : -1;
    }
    return toPosition(findFrom(text, target, from, mode));
}

int findLast(std::string_view text, std::string_view target) {
    if (target.empty()) {
        return -1;
    }
    return toPosition(text.rfind(target));
}

std::string left(std::string_view text, int n) {
    if (n <= 0) {
        return {};
    }
    return std::string(text.substr(0, static_cast<std::size_t>(n)));
}

std::string right(std::string_view text, int n) {
    if (n <= 0) {
        return {};
    }
    const auto count = static_cast<std::size_t>(n);
    return count >= text.size() ? std::string(text) : std::string(text.substr(text.size() - count));
}

std::string middle(std::string_view text, int p, int n) {
    if (p < 1 || n <= 0 || static_cast<std::size_t>(p) > text.size()) {
        return {};
    }
    return std::string(text.substr(static_cast<std::size_t>(p) - 1, static_cast<std::size_t>(n)));
}

TextList split(std::string_view text, std::string_view sep) {
    TextList pieces;
    if (sep.empty()) {
        if (!text.empty()) {
            pieces.emplace_back(text);
        }
        return pieces;
    }
    std::size_t from = 0;
    while (from < text.size()) {
        const std::size_t at = findFrom(text, sep, from, Case::Sensitive);
        if (at == npos) {
            pieces.emplace_back(text.substr(from));
            break;
        }
        pieces.emplace_back(text.substr(from, at - from));
        from = at + sep.size();
    }
    return pieces;
}

std::vector<Bytes> splitBytes(std::string_view bytes, std::string_view sep) {
    std::vector<Bytes> parts;
    if (sep.empty()) {
        if (!bytes.empty()) {
            parts.emplace_back(bytes);
        }
        return parts;
    }
    std::size_t from = 0;
    while (from < bytes.size()) {
        const std::size_t at = bytes.find(sep, from);
        if (at == npos) {
            parts.emplace_back(bytes.substr(from));
            break;
        }
        parts.emplace_back(bytes.substr(from, at - from));
        from = at + sep.size();
    }
    return parts;
}

Text trim(std::string_view text) {
    // Walked by characters from the front: looking at the last two bytes alone would take the second
    // byte of one character and a lone 0xA1 after it for a full-width space.
    std::size_t begin = 0;
    while (begin < text.size()) {
        const std::size_t space = spaceLength(text, begin);
        if (space == 0) {
            break;
        }
        begin += space;
    }
    std::size_t end = begin;
    for (std::size_t i = begin; i < text.size();) {
        const std::size_t space = spaceLength(text, i);
        if (space != 0) {
            i += space;
            continue;
        }
        i += characterLength(text, i);
        end = i;
    }
    return Text(text.substr(begin, end - begin));
}

Text removeAllSpaces(std::string_view text) {
    Text result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t space = spaceLength(text, i);
        if (space != 0) {
            i += space;
            continue;
        }
        const std::size_t length = characterLength(text, i);
        result.append(text.substr(i, length));
        i += length;
    }
    return result;
}

Text lower(std::string_view text) {
    Text result(text);
    for (std::size_t i = 0; i < result.size();) {
        if (isLeadByte(result[i])) {
            i += characterLength(result, i);
            continue;
        }
        result[i] = static_cast<char>(foldAscii(byteAt(result, i)));
        ++i;
    }
    return result;
}

Text replaceAll(std::string_view text, std::string_view from, std::string_view to) {
    if (from.empty()) {
        return Text(text);
    }
    Text result;
    result.reserve(text.size());
    std::size_t pos = 0;
    for (std::size_t at = text.find(from); at != npos; at = text.find(from, pos)) {
        result.append(text.substr(pos, at - pos));
        result.append(to);
        pos = at + from.size();
    }
    result.append(text.substr(pos));
    return result;
}

std::int64_t toInteger(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Accumulated on the negative side, which reaches one further than the positive side.
    constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const int digit = text[i] - '0';
        if (value < (lowest + digit) / 10) {
            value = lowest;
            break;
        }
        value = value * 10 - digit;
    }
    if (negative) {
        return value;
    }
    return value == lowest ? std::numeric_limits<std::int64_t>::max() : -value;
}

Text asText(std::string_view bytes) {
    return Text(bytes.substr(0, bytes.find('\0')));
}

Text blockBetween(std::string_view text, std::string_view startMarker, std::string_view endMarker) {
    int p = find(text, startMarker);
    if (p == -1) {
        return {};
    }
    p += static_cast<int>(startMarker.size());
    const int q = find(text, endMarker, p);
    if (q == -1) {
        return {};
    }
    return middle(text, p, q - p);
}

Text textAfterMarker(std::string_view text, std::string_view marker, Occurrence which) {
    const std::size_t at = markerPosition(text, marker, which);
    return at == npos ? Text{} : Text(text.substr(at + marker.size()));
}

Text textBeforeMarker(std::string_view text, std::string_view marker, Occurrence which) {
    const std::size_t at = markerPosition(text, marker, which);
    return at == npos ? Text{} : Text(text.substr(0, at));
}

namespace {

// Every occurrence of from, left to right without overlap, never matched from the second byte of a
// double-byte character.
Text replaceCharacters(std::string_view text, std::string_view from, std::string_view to) {
    Text result;
    result.reserve(text.size());
    std::size_t pos = 0;
    for (std::size_t at = findFrom(text, from, 0, Case::Sensitive); at != npos;
         at = findFrom(text, from, pos, Case::Sensitive)) {
        result.append(text.substr(pos, at - pos));
        result.append(to);
        pos = at + from.size();
    }
    result.append(text.substr(pos));
    return result;
}

// "/" to "\" and each pair of backslashes to one, in one pass. 118 GBK characters end in the byte of a
// backslash, so backslashes are found by characters; a slash is never the second byte of a character.
Text joinSeparators(std::string_view path) {
    return replaceCharacters(replaceAll(path, "/", "\\"), "\\\\", "\\");
}

// Where the last backslash that is a character of its own stands; npos when there is none.
std::size_t lastSeparator(std::string_view path) {
    return findLastCharacterAligned(path, "\\");
}

} // namespace

Text normalisePath(std::string_view path) {
    Text result = joinSeparators(path);
    if (!result.empty() && lastSeparator(result) == result.size() - 1) {
        result.pop_back();
    }
    return result;
}

Text parentFolder(std::string_view path) {
    Text result = replaceAll(path, "/", "\\");
    const std::size_t last = lastSeparator(result);
    if (last != npos) {
        result.resize(last);
    }
    return result;
}

Text folderOf(std::string_view path) {
    Text result = normalisePath(path);
    const std::size_t last = lastSeparator(result);
    if (last == npos) {
        return {};
    }
    result.resize(last);
    return result;
}

Text fileStem(std::string_view path, Stem mode) {
    const TextList pieces = split(joinSeparators(path), "\\");
    if (pieces.empty()) {
        return {};
    }
    const Text& name = pieces.back();
    if (mode == Stem::Whole) {
        return name;
    }
    const std::size_t dot = findFrom(name, ".", 0, Case::Sensitive);
    return dot == npos ? Text{} : name.substr(0, dot);
}

} // namespace qiwu::text
