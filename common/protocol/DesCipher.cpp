/*
 * Enciphers and deciphers byte strings in eight-byte blocks by running table-driven DES on arrays
 * that hold one bit per element. Both directions turn the key text into eight bytes and these into
 * sixteen round keys kept in the object, then hand the data to cryptBlocks, which reads those
 * keys. So makeRoundKeys has to run before cryptBlocks, and two simultaneous calls on one object
 * would overwrite each other's keys. Padding goes on before enciphering and comes off after
 * deciphering. The free functions at the end do all this on an object of their own.
 */
#include "common/protocol/DesCipher.h"

#include <algorithm>

namespace qiwu::protocol {
namespace {

// FIPS 46-3, read row by row as printed there.
constexpr std::array<std::int32_t, 56> pc1 = {57, 49, 41, 33, 25, 17, 9,  //
                                              1,  58, 50, 42, 34, 26, 18, //
                                              10, 2,  59, 51, 43, 35, 27, //
                                              19, 11, 3,  60, 52, 44, 36, //
                                              63, 55, 47, 39, 31, 23, 15, //
                                              7,  62, 54, 46, 38, 30, 22, //
                                              14, 6,  61, 53, 45, 37, 29, //
                                              21, 13, 5,  28, 20, 12, 4};

// The shifts add up to 28, a full turn of each 28-bit half, so the rotation in makeRoundKeys never
// exceeds 28.
constexpr std::array<std::int32_t, 16> shifts = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

// The first 24 entries pick from bits 1 to 28 and the last 24 from bits 29 to 56; makeRoundKeys
// tells the halves apart by that boundary.
constexpr std::array<std::int32_t, 48> pc2 = {14, 17, 11, 24, 1,  5,  //
                                              3,  28, 15, 6,  21, 10, //
                                              23, 19, 12, 4,  26, 8,  //
                                              16, 7,  27, 20, 13, 2,  //
                                              41, 52, 31, 37, 47, 55, //
                                              30, 40, 51, 45, 33, 48, //
                                              44, 49, 39, 56, 34, 53, //
                                              46, 42, 50, 36, 29, 32};

constexpr std::array<std::int32_t, 64> ip = {58, 50, 42, 34, 26, 18, 10, 2, //
                                             60, 52, 44, 36, 28, 20, 12, 4, //
                                             62, 54, 46, 38, 30, 22, 14, 6, //
                                             64, 56, 48, 40, 32, 24, 16, 8, //
                                             57, 49, 41, 33, 25, 17, 9,  1, //
                                             59, 51, 43, 35, 27, 19, 11, 3, //
                                             61, 53, 45, 37, 29, 21, 13, 5, //
                                             63, 55, 47, 39, 31, 23, 15, 7};

// Has to stay the exact inverse of ip, or deciphering would not undo enciphering: ip moves bit 58
// to place 1, and entry 58 here is 1, which moves it back.
constexpr std::array<std::int32_t, 64> fp = {40, 8, 48, 16, 56, 24, 64, 32, //
                                             39, 7, 47, 15, 55, 23, 63, 31, //
                                             38, 6, 46, 14, 54, 22, 62, 30, //
                                             37, 5, 45, 13, 53, 21, 61, 29, //
                                             36, 4, 44, 12, 52, 20, 60, 28, //
                                             35, 3, 43, 11, 51, 19, 59, 27, //
                                             34, 2, 42, 10, 50, 18, 58, 26, //
                                             33, 1, 41, 9,  49, 17, 57, 25};

// Stretches the 32-bit right half to eight groups of six by repeating the bits at the group edges.
// The numbers count within the right half, not within the whole block.
constexpr std::array<std::int32_t, 48> expansion = {32, 1,  2,  3,  4,  5,  //
                                                    4,  5,  6,  7,  8,  9,  //
                                                    8,  9,  10, 11, 12, 13, //
                                                    12, 13, 14, 15, 16, 17, //
                                                    16, 17, 18, 19, 20, 21, //
                                                    20, 21, 22, 23, 24, 25, //
                                                    24, 25, 26, 27, 28, 29, //
                                                    28, 29, 30, 31, 32, 1};

// Flattened, so box t (from 0), row and column are found at t * 64 + row * 16 + column.
constexpr std::array<std::int32_t, 512> sboxes = {
    // S1
    14, 4, 13, 1, 2, 15, 11, 8, 3, 10, 6, 12, 5, 9, 0, 7, //
    0, 15, 7, 4, 14, 2, 13, 1, 10, 6, 12, 11, 9, 5, 3, 8, //
    4, 1, 14, 8, 13, 6, 2, 11, 15, 12, 9, 7, 3, 10, 5, 0, //
    15, 12, 8, 2, 4, 9, 1, 7, 5, 11, 3, 14, 10, 0, 6, 13, //
    // S2
    15, 1, 8, 14, 6, 11, 3, 4, 9, 7, 2, 13, 12, 0, 5, 10, //
    3, 13, 4, 7, 15, 2, 8, 14, 12, 0, 1, 10, 6, 9, 11, 5, //
    0, 14, 7, 11, 10, 4, 13, 1, 5, 8, 12, 6, 9, 3, 2, 15, //
    13, 8, 10, 1, 3, 15, 4, 2, 11, 6, 7, 12, 0, 5, 14, 9, //
    // S3
    10, 0, 9, 14, 6, 3, 15, 5, 1, 13, 12, 7, 11, 4, 2, 8, //
    13, 7, 0, 9, 3, 4, 6, 10, 2, 8, 5, 14, 12, 11, 15, 1, //
    13, 6, 4, 9, 8, 15, 3, 0, 11, 1, 2, 12, 5, 10, 14, 7, //
    1, 10, 13, 0, 6, 9, 8, 7, 4, 15, 14, 3, 11, 5, 2, 12, //
    // S4
    7, 13, 14, 3, 0, 6, 9, 10, 1, 2, 8, 5, 11, 12, 4, 15, //
    13, 8, 11, 5, 6, 15, 0, 3, 4, 7, 2, 12, 1, 10, 14, 9, //
    10, 6, 9, 0, 12, 11, 7, 13, 15, 1, 3, 14, 5, 2, 8, 4, //
    3, 15, 0, 6, 10, 1, 13, 8, 9, 4, 5, 11, 12, 7, 2, 14, //
    // S5
    2, 12, 4, 1, 7, 10, 11, 6, 8, 5, 3, 15, 13, 0, 14, 9, //
    14, 11, 2, 12, 4, 7, 13, 1, 5, 0, 15, 10, 3, 9, 8, 6, //
    4, 2, 1, 11, 10, 13, 7, 8, 15, 9, 12, 5, 6, 3, 0, 14, //
    11, 8, 12, 7, 1, 14, 2, 13, 6, 15, 0, 9, 10, 4, 5, 3, //
    // S6
    12, 1, 10, 15, 9, 2, 6, 8, 0, 13, 3, 4, 14, 7, 5, 11, //
    10, 15, 4, 2, 7, 12, 9, 5, 6, 1, 13, 14, 0, 11, 3, 8, //
    9, 14, 15, 5, 2, 8, 12, 3, 7, 0, 4, 10, 1, 13, 11, 6, //
    4, 3, 2, 12, 9, 5, 15, 10, 11, 14, 1, 7, 6, 0, 8, 13, //
    // S7
    4, 11, 2, 14, 15, 0, 8, 13, 3, 12, 9, 7, 5, 10, 6, 1, //
    13, 0, 11, 7, 4, 9, 1, 10, 14, 3, 5, 12, 2, 15, 8, 6, //
    1, 4, 11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5, 9, 2, //
    6, 11, 13, 8, 1, 4, 10, 7, 9, 5, 0, 15, 14, 2, 3, 12, //
    // S8
    13, 2, 8, 4, 6, 15, 11, 1, 10, 9, 3, 14, 5, 0, 12, 7, //
    1, 15, 13, 8, 10, 3, 7, 4, 12, 5, 6, 11, 0, 14, 9, 2, //
    7, 11, 4, 1, 9, 12, 14, 2, 0, 6, 10, 13, 15, 3, 5, 8, //
    2, 1, 14, 7, 4, 10, 8, 13, 15, 12, 9, 0, 3, 5, 6, 11};

constexpr std::array<std::int32_t, 32> permutation = {16, 7,  20, 21, //
                                                      29, 12, 28, 17, //
                                                      1,  15, 23, 26, //
                                                      5,  18, 31, 10, //
                                                      2,  8,  24, 14, //
                                                      32, 27, 3,  9,  //
                                                      19, 13, 30, 6,  //
                                                      22, 11, 4,  25};

constexpr int blockSize = 8;
// Also the stride of m_roundKeyBits: 16 rounds of 48 elements fill its 768.
constexpr int roundKeySize = 48;

} // namespace

DesCipher::DesCipher()
    : m_pc1Table(pc1), m_shiftTable(shifts), m_pc2Table(pc2), m_ipTable(ip), m_fpTable(fp),
      m_eTable(expansion), m_sboxTable(sboxes), m_pTable(permutation), m_roundKeyBits{} {}

// Builds a plain DesCipher, so a derived class has to override this to keep its own type and
// members.
std::unique_ptr<DesCipher> DesCipher::copy() const {
    // make_unique cannot reach the protected copy constructor.
    return std::unique_ptr<DesCipher>(new DesCipher(*this));
}

text::Bytes DesCipher::encipher(std::string_view data, std::string_view key) {
    makeRoundKeys(prepareKey(key));
    return cryptBlocks(pad(data), Direction::Encipher);
}

text::Bytes DesCipher::decipher(std::string_view data, std::string_view key) {
    makeRoundKeys(prepareKey(key));
    return unpad(cryptBlocks(data, Direction::Decipher));
}

// Five bytes gain three bytes of value 3, while eight bytes gain a whole block of value 8. Padding
// even full blocks means the last byte is always a count that unpad can read.
text::Bytes DesCipher::pad(std::string_view data) {
    const std::size_t count = blockSize - data.size() % blockSize;
    text::Bytes padded(data);
    padded.append(count, static_cast<char>(count));
    return padded;
}

// Key bytes past the eighth have no effect. In brandingFileKey's result, the suffix therefore
// matters only when the enciphered marker, taken as text, is shorter than eight bytes.
DesCipher::KeyBytes DesCipher::prepareKey(std::string_view key) {
    const text::Text keyText = text::asText(key);
    KeyBytes bytes{};
    std::copy_n(keyText.begin(), std::min(keyText.size(), bytes.size()), bytes.begin());
    return bytes;
}

text::Bytes DesCipher::unpad(std::string_view data) {
    if (data.empty()) {
        return {};
    }
    // The explicit signed type makes the result the same whether plain char is signed or not: 0xF0
    // reads as -16, and the data is then returned whole.
    const int count = static_cast<signed char>(data.back());
    if (count <= 0) {
        return text::Bytes(data);
    }
    // Keeps the subtraction below from wrapping around. Eight bytes of value 8, which is what
    // empty input is padded to, come back empty here; sixteen bytes ending in 3 pass on and give
    // thirteen.
    if (static_cast<std::size_t>(count) >= data.size()) {
        return {};
    }
    return text::Bytes(data.substr(0, data.size() - static_cast<std::size_t>(count)));
}

void DesCipher::makeRoundKeys(const KeyBytes& key) {
    std::array<std::int32_t, 64> keyBits{};
    for (std::size_t i = 0; i < keyBits.size(); ++i) {
        // Bits are taken from the most significant end: i = 9 reads key[1] shifted right by 6.
        keyBits[i] = (key[i / 8] >> (7 - i % 8)) & 1;
    }
    // CD with a dummy element in front, so the standard's 1-based bit numbers index it directly.
    std::array<std::int32_t, 57> cd{};
    for (std::size_t j = 0; j < m_pc1Table.size(); ++j) {
        cd[j + 1] = keyBits[static_cast<std::size_t>(m_pc1Table[j] - 1)];
    }
    // Rather than rotate C and D round by round, each round reads them at the total rotation so far.
    int rotation = 0;
    for (std::size_t r = 0; r < m_shiftTable.size(); ++r) {
        rotation += m_shiftTable[r];
        for (std::size_t l = 0; l < m_pc2Table.size(); ++l) {
            const int p = m_pc2Table[l];
            // C and D rotate separately, so a position that runs past its own half wraps within
            // it. With rotation 1, p = 28 becomes 29 and wraps to 1, while p = 56 becomes 57 and
            // wraps to 29. One subtraction is enough because the rotation is at most 28.
            const int halfEnd = p <= 28 ? 28 : 56;
            int i = p + rotation;
            if (i > halfEnd) {
                i -= 28;
            }
            m_roundKeyBits[r * roundKeySize + l] = cd[static_cast<std::size_t>(i)];
        }
    }
}

// Blocks do not influence each other, so equal input blocks give equal output blocks. Input
// shorter than eight bytes yields an empty result.
text::Bytes DesCipher::cryptBlocks(std::string_view data, Direction direction) {
    const std::size_t blocks = data.size() / blockSize;
    text::Bytes result;
    result.reserve(blocks * blockSize);
    for (std::size_t b = 0; b < blocks; ++b) {
        BlockBits input{};
        for (std::size_t i = 0; i < input.size(); ++i) {
            input[i] = (static_cast<unsigned char>(data[b * blockSize + i / 8]) >> (7 - i % 8)) & 1;
        }
        BlockBits bits{};
        for (std::size_t l = 0; l < bits.size(); ++l) {
            bits[l] = input[static_cast<std::size_t>(m_ipTable[l] - 1)];
        }
        if (direction == Direction::Encipher) {
            roundsForward(bits);
        } else {
            roundsBackward(bits);
        }
        unsigned char out[blockSize] = {};
        for (std::size_t m = 0; m < bits.size(); ++m) {
            // Each bit is OR-ed into its byte, first bit highest, which relies on out starting at
            // zero for every block.
            out[m / 8] = static_cast<unsigned char>(
                out[m / 8] | (bits[static_cast<std::size_t>(m_fpTable[m] - 1)] & 1) << (7 - m % 8));
        }
        result.append(reinterpret_cast<const char*>(out), blockSize);
    }
    return result;
}

// The last round leaves the halves where they are, which lets roundsBackward undo the block with
// the same steps and only the key order reversed.
void DesCipher::roundsForward(BlockBits& block) {
    for (int i = 1; i <= 16; ++i) {
        round(block, i, i != 16 ? Halves::Swap : Halves::Keep);
    }
}

void DesCipher::roundsBackward(BlockBits& block) {
    for (int i = 1; i <= 16; ++i) {
        // The swap depends on the pass i, not on the key number: the pass that keeps the halves is
        // the sixteenth, which uses round key 1.
        round(block, 17 - i, i != 16 ? Halves::Swap : Halves::Keep);
    }
}

// Works in place on a block whose elements 0 to 31 are the left half and 32 to 63 the right.
void DesCipher::round(BlockBits& block, int roundNumber, Halves halves) {
    // Without this check the pointer below would leave m_roundKeyBits, for instance starting at
    // element -48 for round 0.
    if (roundNumber < 1 || roundNumber > 16) {
        return;
    }
    const std::int32_t* roundKey = m_roundKeyBits.data() + (roundNumber - 1) * roundKeySize;
    const std::int32_t* right = block.data() + 32;

    std::array<std::int32_t, 48> x{};
    for (std::size_t j = 0; j < x.size(); ++j) {
        // Masked so that a block holding other values than bits cannot index past an S-box.
        x[j] = (right[m_eTable[j] - 1] ^ roundKey[j]) & 1;
    }

    std::array<std::int32_t, 32> sOutput{};
    for (std::size_t t = 0; t < 8; ++t) {
        const std::int32_t* b = x.data() + t * 6;
        // The outer two bits of a group choose the row and the inner four the column. In the first
        // box, 011011 gives row 1 and column 13, so element 29, which is 5.
        const int row = 2 * b[0] + b[5];
        const int column = 8 * b[1] + 4 * b[2] + 2 * b[3] + b[4];
        const std::int32_t value = m_sboxTable[t * 64 + static_cast<std::size_t>(row * 16 + column)];
        for (std::size_t k = 0; k < 4; ++k) {
            // Writes the value's four bits highest first, so 5 becomes 0, 1, 0, 1.
            sOutput[t * 4 + k] = (value >> (3 - k)) & 1;
        }
    }

    // The new half is built aside because the block's old right half is still needed for the swap.
    std::array<std::int32_t, 32> next{};
    for (std::size_t e = 0; e < next.size(); ++e) {
        next[e] = block[e] ^ sOutput[static_cast<std::size_t>(m_pTable[e] - 1)];
    }

    if (halves == Halves::Swap) {
        // The old right half has to move left before next is written over it; in the other order
        // it would be lost.
        std::copy(block.begin() + 32, block.end(), block.begin());
        std::copy(next.begin(), next.end(), block.begin() + 32);
    } else {
        // The right half already stands in its final place, so only the left one is replaced.
        std::copy(next.begin(), next.end(), block.begin());
    }
}

// With an object for each call, concurrent callers share no round keys.
text::Bytes desEncipher(std::string_view data, std::string_view key) {
    DesCipher cipher;
    return cipher.encipher(data, key);
}

// Given the output of desEncipher and the same key, this returns the original data, zero bytes
// included, since only the padding count decides where it ends.
text::Bytes desDecipher(std::string_view data, std::string_view key) {
    DesCipher cipher;
    return cipher.decipher(data, key);
}

} // namespace qiwu::protocol
