#include "common/text/PercentEncoding.h"

#include "common/text/HexDigits.h"

namespace qiwu::text {

namespace {

constexpr bool isUnreserved(unsigned char byte) {
    return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
           byte == '-' || byte == '.' || byte == '_' || byte == '~';
}

constexpr bool isPrintable(unsigned char byte) {
    return byte > 0x20 && byte < 0x7F;
}

// bytes with every byte that keep refuses as "%XX".
template <typename Keep> Text encodeBytesBut(std::string_view bytes, Keep keep) {
    Text encoded;
    encoded.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (keep(byte)) {
            encoded += c;
        } else {
            encoded += '%';
            appendHexByte(encoded, byte, HexCase::Upper);
        }
    }
    return encoded;
}

} // namespace

Text percentEncode(std::string_view bytes) {
    return encodeBytesBut(bytes, isUnreserved);
}

Text percentEncodeUnprintable(std::string_view bytes) {
    return encodeBytesBut(bytes, isPrintable);
}

} // namespace qiwu::text
