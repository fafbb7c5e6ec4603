// The block cipher that protects the branding file: DES (FIPS 46-3) on each 8-byte block on its own
// (electronic codebook), keyed by the first 8 bytes of a key text, with 1 to 8 padding bytes of value
// n added before enciphering and removed after deciphering. Other code calls desEncipher and
// desDecipher; the class is open so that each step can be checked on its own.
#pragma once

#include "common/text/TextOps.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

namespace qiwu::protocol {

class DesCipher {
public:
    // One element per bit of a block, each 0 or 1; element 0 is the most significant bit of byte 1.
    using BlockBits = std::array<std::int32_t, 64>;
    // The key bytes the schedule is made from; the least significant bit of each byte is a parity bit
    // that DES never reads.
    using KeyBytes = std::array<unsigned char, 8>;

    enum class Direction { Encipher, Decipher };
    // Whether a round exchanges the halves afterwards; every round but the last does.
    enum class Halves { Swap, Keep };

    // Fills the standard's tables into this object; the round keys start at zero.
    DesCipher();
    // Frees the nine arrays.
    virtual ~DesCipher() = default;

    // A new object with copies of the tables and of the current round keys.
    virtual std::unique_ptr<DesCipher> copy() const;
    // The padded data enciphered under key: a multiple of 8 bytes, 1 to 8 bytes longer than data.
    virtual text::Bytes encipher(std::string_view data, std::string_view key);
    // The whole blocks of data deciphered under key, then unpadded. A wrong key is not detected: its
    // garbage is unpadded like anything else.
    virtual text::Bytes decipher(std::string_view data, std::string_view key);
    // Data with n = 8 - (length mod 8) bytes of value n appended, so always 1 to 8 bytes.
    virtual text::Bytes pad(std::string_view data);
    // The first 8 bytes of the key text, filled up with zero bytes. The key is a text, so it ends at
    // its first zero byte like any other text.
    virtual KeyBytes prepareKey(std::string_view key);
    // Data less as many bytes as its last byte says, read as a signed 8-bit number: all of it when
    // that is at least the length, none when it is 0 or negative (0x00, 0x80 to 0xFF). Only the last
    // byte is examined.
    virtual text::Bytes unpad(std::string_view data);
    // Works out the 16 round keys of the key schedule.
    virtual void makeRoundKeys(const KeyBytes& key);
    // Each whole 8-byte block of data run through DES with the current round keys; bytes after the
    // last whole block are dropped.
    virtual text::Bytes cryptBlocks(std::string_view data, Direction direction);
    // The 16 rounds with round keys 1 to 16, between the initial and the final permutation.
    virtual void roundsForward(BlockBits& block);
    // The 16 rounds with round keys 16 down to 1, which undoes roundsForward.
    virtual void roundsBackward(BlockBits& block);
    // One Feistel round with round key roundNumber (1 to 16): the left half takes the right half
    // through E, the round key, the S-boxes and P. A round number outside 1 to 16 leaves the block
    // unchanged.
    virtual void round(BlockBits& block, int roundNumber, Halves halves);

    // The 16 round keys of 48 bits each, round 1 first, one bit per element.
    const std::array<std::int32_t, 768>& roundKeyBits() const { return m_roundKeyBits; }

protected:
    DesCipher(const DesCipher&) = default;
    DesCipher& operator=(const DesCipher&) = default;

private:
    // FIPS 46-3's tables in its own reading order, its 1-based bit numbers kept as they are printed.
    std::array<std::int32_t, 56> m_pc1Table;
    std::array<std::int32_t, 16> m_shiftTable;
    std::array<std::int32_t, 48> m_pc2Table;
    std::array<std::int32_t, 64> m_ipTable;
    std::array<std::int32_t, 64> m_fpTable;
    std::array<std::int32_t, 48> m_eTable;
    // S1 to S8, each 4 rows of 16 values.
    std::array<std::int32_t, 512> m_sboxTable;
    std::array<std::int32_t, 32> m_pTable;
    std::array<std::int32_t, 768> m_roundKeyBits;
};

// encipher on a fresh object, which is gone again when the call returns.
text::Bytes desEncipher(std::string_view data, std::string_view key);
// decipher on a fresh object, which is gone again when the call returns.
text::Bytes desDecipher(std::string_view data, std::string_view key);

} // namespace qiwu::protocol
