/*
 * Spells bytes for use in a URL, one at a time and without regard to characters or to text already
 * encoded.
 */
#include "common/text/PercentEncoding.h"

#include "common/text/HexDigits.h"

namespace qiwu::text {

namespace {

constexpr bool isUnreserved(unsigned char byte) {
    return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
           byte == '-' || byte == '.' || byte == '_' || byte == '~';
}

} // namespace

// A slash becomes "%2F", so a path keeps its slashes only if its pieces are encoded one by one.
Text percentEncode(std::string_view bytes) {
    Text encoded;
    encoded.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (isUnreserved(byte)) {
            encoded += c;
        } else {
            encoded += '%';
            appendHexByte(encoded, byte, HexCase::Upper);
        }
    }
    return encoded;
}

} // namespace qiwu::text
