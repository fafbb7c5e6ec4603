// Bytes and keys for the tests of the DES cipher.
#pragma once

#include "common/protocol/DesCipher.h"

#include <random>
#include <string>
#include <string_view>

namespace qiwu::protocol::des_test {

using KeyBytes = DesCipher::KeyBytes;
using Direction = DesCipher::Direction;

inline text::Bytes fromHex(std::string_view hex) {
    text::Bytes bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return bytes;
}

inline std::string toHex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (const char c : bytes) {
        hex.push_back(digits[static_cast<unsigned char>(c) >> 4]);
        hex.push_back(digits[static_cast<unsigned char>(c) & 0xF]);
    }
    return hex;
}

inline KeyBytes keyFromBytes(std::string_view bytes) {
    KeyBytes key{};
    for (std::size_t i = 0; i < key.size() && i < bytes.size(); ++i) {
        key[i] = static_cast<unsigned char>(bytes[i]);
    }
    return key;
}

inline text::Bytes cryptWithKey(const KeyBytes& key, std::string_view data, Direction direction) {
    DesCipher cipher;
    cipher.makeRoundKeys(key);
    return cipher.cryptBlocks(data, direction);
}

inline text::Bytes randomBytes(std::mt19937& generator, std::size_t count) {
    std::uniform_int_distribution<int> byte(0, 255);
    text::Bytes bytes;
    for (std::size_t i = 0; i < count; ++i) {
        bytes.push_back(static_cast<char>(byte(generator)));
    }
    return bytes;
}

} // namespace qiwu::protocol::des_test
