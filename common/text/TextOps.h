// GBK-aware text operations that every other module builds on. A text is a std::string of 8-bit GBK
// bytes that never holds a zero byte; a lead byte (0x81 to 0xFE) starts a double-byte character
// together with the byte after it. Positions are 1-based and a failed search yields -1. All functions
// are pure.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qiwu::text {

using Text = std::string;
// Any byte values, zero included. Kept as a std::string so that files, downloads and digests move
// between the modules without copies.
using Bytes = std::string;
using TextList = std::vector<Text>;

enum class Case { Sensitive, Ignore };
enum class Occurrence { First, Last };
enum class Stem { Whole, Cut };

// True when the byte starts a double-byte GBK character. 0x80 and 0xFF start none: the code page reads
// a lone 0x80 as a character of its own, and 0xFF is no character at all.
constexpr bool isLeadByte(char byte) {
    const auto value = static_cast<unsigned char>(byte);
    return value >= 0x81 && value <= 0xFE;
}
// Bytes of the character that starts at i: 2 for a lead byte with a byte after it, otherwise 1 (a lead
// byte cut off at the end of the text is a character of its own).
constexpr std::size_t characterLength(std::string_view text, std::size_t i) {
    return (isLeadByte(text[i]) && i + 1 < text.size()) ? 2 : 1;
}

// Position of the first occurrence of target at or after start (below 1 counts as 1), never
// beginning on the second byte of a double-byte character; -1 when none. Characters are counted from
// start, so start should itself begin a character. An empty target yields 1 (not start) when a byte
// lies at or after start, else -1. Case::Ignore folds only the ASCII letters; the bytes of double-byte
// characters always match exactly.
int find(std::string_view text, std::string_view target, int start = 1, Case mode = Case::Sensitive);
// Position of the last occurrence of target (exact bytes, any byte position), -1 when none or when
// target is empty.
int findLast(std::string_view text, std::string_view target);

// The first / last n bytes; all of them when n exceeds the length; empty when n <= 0.
std::string left(std::string_view text, int n);
std::string right(std::string_view text, int n);
// n bytes from position p, fewer at the end; empty when p lies outside the text or n <= 0.
std::string middle(std::string_view text, int p, int n);

// Pieces between the separators, stepping over double-byte characters as find does. Adjacent or
// leading separators give empty pieces; an empty rest after a trailing separator gives none, so an
// empty text gives no pieces. An empty separator gives the whole text as one piece.
TextList split(std::string_view text, std::string_view sep);
// The same over raw bytes, matched byte by byte with no regard to characters: a separator alone gives
// one empty part.
std::vector<Bytes> splitBytes(std::string_view bytes, std::string_view sep);

// Removes leading and trailing half-width (0x20) and full-width (0xA1 0xA1) spaces; nothing else.
Text trim(std::string_view text);
Text removeAllSpaces(std::string_view text);
// A-Z to a-z; double-byte characters unchanged.
Text lower(std::string_view text);
// Every occurrence of from, left to right without overlap, exact bytes.
Text replaceAll(std::string_view text, std::string_view from, std::string_view to);
// The decimal integer at the start (leading ASCII white space and one sign allowed; reading stops at
// the first byte that is not a digit), 0 when there is none. Values beyond the 64-bit range saturate.
std::int64_t toInteger(std::string_view text);
// The bytes up to the first zero byte.
Text asText(std::string_view bytes);

// The text between the first start marker and the next end marker after it; empty when either is
// missing. Case counts.
Text blockBetween(std::string_view text, std::string_view startMarker, std::string_view endMarker);
// The text after / before the first or last occurrence of marker (never matched from the second byte
// of a double-byte character); empty when the marker does not occur or is empty.
Text textAfterMarker(std::string_view text, std::string_view marker, Occurrence which);
Text textBeforeMarker(std::string_view text, std::string_view marker, Occurrence which);

// "/" to "\", each pair of backslashes to one (one pass, so three become two), one trailing
// backslash dropped. This and the path operations below find backslashes by characters, as find does:
// the second byte of a double-byte character may be 0x5C and is no separator.
Text normalisePath(std::string_view path);
// "/" to "\", then the text before the last backslash; unchanged when it holds none.
Text parentFolder(std::string_view path);
// normalisePath, then the text before the last backslash; empty when it holds none.
Text folderOf(std::string_view path);
// The last piece of the path (separators joined as normalisePath does, a trailing backslash adding no
// piece); with Stem::Cut the text before its first "." (empty when it has none).
Text fileStem(std::string_view path, Stem mode);

} // namespace qiwu::text
