// Hexadecimal digits, written and recognised in one place: digests, temporary file names and
// percent-encoded bytes all spell a byte as two of them.
#pragma once

#include <string>
#include <string_view>

namespace qiwu::text {

enum class HexCase { Lower, Upper };

inline constexpr std::string_view lowerHexDigits = "0123456789abcdef";
inline constexpr std::string_view upperHexDigits = "0123456789ABCDEF";

// Appends the two digits of byte, the high one first.
inline void appendHexByte(std::string& out, unsigned char byte, HexCase letters = HexCase::Lower) {
    const std::string_view digits = letters == HexCase::Lower ? lowerHexDigits : upperHexDigits;
    out += digits[byte >> 4];
    out += digits[byte & 0x0F];
}

// True for "0" to "9" and "a" to "f"; upper-case letters are no digits of the lower-case form.
constexpr bool isLowerHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

} // namespace qiwu::text
