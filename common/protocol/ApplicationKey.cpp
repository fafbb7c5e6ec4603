#include "common/protocol/ApplicationKey.h"

#include "common/os/Encoding.h"

namespace qiwu::protocol {

namespace {

// Spelled out rather than std::isalnum, whose answer for bytes above 0x7F depends on the locale.
constexpr bool isAsciiKeyCharacter(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

constexpr bool isLeadByte(unsigned char c) {
    return c >= 0x81 && c <= 0xFE;
}

// A GBK trail byte below 0x80 reads as ASCII to any code that goes byte by byte: 0x5C as a path
// separator, 0x7C, 0x5B and 0x5D as the pieces of other structures. Only trail bytes that would pass
// as key characters on their own are taken, so that no such reading finds anything a key may not hold.
constexpr bool isSafeTrailByte(unsigned char c) {
    return (c >= 0x80 && c <= 0xFE) || (c >= 0x40 && isAsciiKeyCharacter(c));
}

} // namespace

bool isApplicationKey(std::string_view key) {
    if (key.empty() || key.size() > maxApplicationKeyLength) {
        return false;
    }
    for (std::size_t i = 0; i < key.size(); ++i) {
        const auto byte = static_cast<unsigned char>(key[i]);
        if (isAsciiKeyCharacter(byte)) {
            continue;
        }
        if (!isLeadByte(byte) || i + 1 == key.size() ||
            !isSafeTrailByte(static_cast<unsigned char>(key[++i]))) {
            return false;
        }
    }
    // A pair the code page leaves unassigned names no file.
    return os::gbkToUtf8(key).has_value();
}

} // namespace qiwu::protocol
