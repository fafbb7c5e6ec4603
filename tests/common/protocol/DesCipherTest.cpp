#include "common/protocol/DesCipher.h"
#include "tests/common/protocol/DesTestBytes.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace qiwu::protocol {
namespace {

using KeyBytes = DesCipher::KeyBytes;
using Direction = DesCipher::Direction;
using namespace des_test;

// Published known answers for single blocks. The first groups are from NIST SP 800-17, "Modes of
// Operation Validation System (MOVS)", Appendix B: the variable plaintext, variable key, permutation
// operation and substitution table known-answer tests. The last two are the worked examples of
// J. Orlin Grabbe, "The DES Algorithm Illustrated".
struct KnownAnswer {
    // Key, plain text and cipher text are 16 hex digits each, that is 8 bytes. The name only
    // labels a failure.
    const char* name;
    const char* key;
    const char* plain;
    const char* cipher;
};

// Bits are numbered from the most significant bit of the first byte: bit 1 is 80 in the first
// byte, bit 64 is 01 in the last. The key of 01 bytes sets nothing but parity bits.
const KnownAnswer knownAnswers[] = {
    {"variable plaintext bit 1", "0101010101010101", "8000000000000000", "95F8A5E5DD31D900"},
    {"variable plaintext bit 2", "0101010101010101", "4000000000000000", "DD7F121CA5015619"},
    {"variable plaintext bit 3", "0101010101010101", "2000000000000000", "2E8653104F3834EA"},
    {"variable plaintext bit 4", "0101010101010101", "1000000000000000", "4BD388FF6CD81D4F"},
    {"variable plaintext bit 64", "0101010101010101", "0000000000000001", "166B40B44ABA4BD6"},
    {"variable key bit 1", "8001010101010101", "0000000000000000", "95A8D72813DAA94D"},
    {"variable key bit 2", "4001010101010101", "0000000000000000", "0EEC1487DD8C26D5"},
    {"variable key bit 3", "2001010101010101", "0000000000000000", "7AD16FFB79C45926"},
    {"variable key bit 4", "1001010101010101", "0000000000000000", "D3746294CA6A6CF3"},
    {"permutation operation 1", "1046913489980131", "0000000000000000", "88D55E54F54C97B4"},
    {"permutation operation 2", "1007103489988020", "0000000000000000", "0C0CC00C83EA48FD"},
    {"substitution table 1", "7CA110454A1A6E57", "01A1D6D039776742", "690F5B0D9A26939B"},
    {"substitution table 2", "0131D9619DC1376E", "5CD54CA83DEF57DA", "7A389D10354BD271"},
    {"substitution table 3", "07A1133E4A0B2686", "0248D43806F67172", "868EBB51CAB4599A"},
    {"substitution table 4", "3849674C2602319E", "51454B582DDF440A", "7178876E01F19B2A"},
    {"Grabbe worked example", "133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405"},
    {"Grabbe second example", "0E329232EA6D0D73", "8787878787878787", "0000000000000000"},
};

TEST(DesCipherTest, BlocksMatchPublishedKnownAnswers) {
    for (const KnownAnswer& c : knownAnswers) {
        SCOPED_TRACE(c.name);
        const KeyBytes key = keyFromBytes(fromHex(c.key));
        EXPECT_EQ(toHex(cryptWithKey(key, fromHex(c.plain), Direction::Encipher)), c.cipher);
        // Deciphering is checked against the published plain text itself, so an error that cancels
        // out in a round trip would still be seen.
        EXPECT_EQ(toHex(cryptWithKey(key, fromHex(c.cipher), Direction::Decipher)), c.plain);
    }
}

// The same answers, all blocks in one call: electronic codebook, so each block on its own.
TEST(DesCipherTest, SeveralBlocksAreEachEnciphered) {
    // The first and third blocks are equal and must give equal cipher text; any chaining between
    // blocks would make the third differ. The expected values are those of variable plaintext bits
    // 1 and 2 above.
    const KeyBytes key = keyFromBytes(fromHex("0101010101010101"));
    EXPECT_EQ(toHex(cryptWithKey(key,
                                 fromHex("80000000000000004000000000000000"
                                         "8000000000000000"),
                                 Direction::Encipher)),
              "95F8A5E5DD31D900"
              "DD7F121CA5015619"
              "95F8A5E5DD31D900");
}

// Round keys K1, K2 and K16 of key 133457799BBCDFF1, as printed in Grabbe's worked example.
TEST(DesCipherTest, RoundKeysMatchWorkedExample) {
    struct Case {
        int round;
        const char* bits;
    };
    const Case cases[] = {
        {1, "000110110000001011101111111111000111000001110010"},
        {2, "011110011010111011011001110110111100100111100101"},
        {16, "110010110011110110001011000011100001011111110101"},
    };
    DesCipher cipher;
    cipher.makeRoundKeys(keyFromBytes(fromHex("133457799BBCDFF1")));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.round);
        std::string bits;
        // The round keys lie one after another in a flat array of 48 bits each, so round 16 begins
        // at index 15 * 48 = 720. Each element is the number 0 or 1 and is turned into a digit for
        // the comparison.
        for (std::size_t l = 0; l < 48; ++l) {
            bits.push_back(static_cast<char>(
                '0' + cipher.roundKeyBits()[static_cast<std::size_t>(c.round - 1) * 48 + l]));
        }
        EXPECT_EQ(bits, c.bits);
    }
}

TEST(DesCipherTest, RoundTripsEveryLength) {
    // Key texts that are empty, shorter than eight bytes, exactly eight and longer.
    const char* const keys[] = {"", "k", "branding", "a longer key text"};
    std::mt19937 generator(99);
    for (const char* key : keys) {
        for (std::size_t length = 0; length <= 40; ++length) {
            SCOPED_TRACE(testing::Message() << "key '" << key << "' length " << length);
            const text::Bytes data = randomBytes(generator, length);
            const text::Bytes enciphered = desEncipher(data, key);
            // Padding is never empty: 7 bytes become 8, but 8 bytes become 16, since data that
            // fills its last block gets a further block of padding.
            EXPECT_EQ(enciphered.size(), (length / 8 + 1) * 8);
            EXPECT_EQ(desDecipher(enciphered, key), data);
        }
    }
}

TEST(DesCipherTest, EmptyDataEnciphersToOneBlockOfPadding) {
    // From `openssl enc -des-ecb -K 7365637265740000` on empty input: one block of eight 0x08 bytes.
    EXPECT_EQ(toHex(desEncipher("", "secret")), "04166D0EE6B3D935");
}

TEST(DesCipherTest, PadAppendsOneToEightBytesOfTheirCount) {
    struct Case {
        std::size_t length;
        std::string padding;
    };
    // The count is what is missing to the next multiple of 8, as in 24 - 21 = 3 for 21 bytes. It
    // is 8, not 0, when nothing is missing.
    const Case cases[] = {
        {0, std::string(8, '\x08')},  {1, std::string(7, '\x07')},  {7, std::string(1, '\x01')},
        {8, std::string(8, '\x08')},  {9, std::string(7, '\x07')},  {15, std::string(1, '\x01')},
        {16, std::string(8, '\x08')}, {21, std::string(3, '\x03')},
    };
    // Padding does not depend on a key, so no round keys are made.
    DesCipher cipher;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        const text::Bytes data(c.length, 'x');
        EXPECT_EQ(cipher.pad(data), data + c.padding);
    }
}

TEST(DesCipherTest, UnpadTrustsOnlyTheLastByte) {
    // The last byte is read as a signed count. A positive count removes that many bytes, at most
    // the whole input; zero and the values from 0x80 up remove nothing.
    struct Case {
        const char* name;
        text::Bytes input;
        text::Bytes expected;
    };
    // Holds 15 bytes; the case that uses it appends the sixteenth, "d", whose code is 100.
    const text::Bytes sixteen(15, 'a');
    // Two of the counts traced: "abcdefg" and 0x03 are 8 bytes, less 3 leaves "abcde". 200 bytes
    // and 0x7F are 201, less 127 leaves 74.
    const Case cases[] = {
        {"empty stays empty", "", ""},
        {"regular padding", "abc" + std::string(5, '\x05'), "abc"},
        {"whole block of eights", std::string(8, '\x08'), ""},
        {"padding bytes before the last are not checked", "abcdefg\x03", "abcde"},
        {"count beyond a block but within the data", std::string(7, 'a') + std::string(9, '\x09'), "aaaaaaa"},
        {"largest positive count", std::string(200, 'a') + '\x7F', std::string(74, 'a')},
        {"last byte 0x00 removes nothing", std::string("abc\0", 4), std::string("abc\0", 4)},
        {"last byte 0x80 removes nothing", "abc\x80", "abc\x80"},
        {"last byte 0xFF removes nothing", "abc\xFF", "abc\xFF"},
        {"count equal to the length removes all", std::string(3, '\x03'), ""},
        {"count 100 with 16 bytes removes all", sixteen + 'd', ""},
    };
    DesCipher cipher;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(toHex(cipher.unpad(c.input)), toHex(c.expected));
    }
}

// What a wrong key produces is garbage whose last byte decides the removal; here the garbage is made
// on purpose, so each outcome is certain.
TEST(DesCipherTest, DecipherUnpadsWhateverTheLastByteSays) {
    struct Case {
        const char* name;
        text::Bytes plain;
        text::Bytes expected;
    };
    // Each plain text is exactly 16 bytes, two whole blocks. With 0x0A at the end, 16 - 10 = 6
    // bytes remain, "012345"; with "d", 100 is more than there is and everything goes.
    const Case cases[] = {
        {"last byte 0x00", std::string("0123456789abcde\0", 16), std::string("0123456789abcde\0", 16)},
        {"last byte 0x80", "0123456789abcde\x80", "0123456789abcde\x80"},
        {"last byte 0xC3", "0123456789abcde\xC3", "0123456789abcde\xC3"},
        {"last byte 100 in 16 bytes", "0123456789abcded", ""},
        {"last byte 10", "0123456789abcde\x0A", "012345"},
    };
    const char* key = "key";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Enciphers without padding, so the last byte that desDecipher finds is the chosen one and
        // not a padding count added here.
        const text::Bytes garbage = cryptWithKey(keyFromBytes(key), c.plain, Direction::Encipher);
        EXPECT_EQ(toHex(desDecipher(garbage, key)), toHex(c.expected));
    }
}

TEST(DesCipherTest, BytesAfterTheLastWholeBlockAreIgnored) {
    const KeyBytes key = keyFromBytes("12345678");
    const text::Bytes block = fromHex("0123456789ABCDEF");
    for (std::size_t extra = 1; extra < 8; ++extra) {
        SCOPED_TRACE(extra);
        const text::Bytes tail(extra, 'z');
        // A tail shorter than one block holds no whole block, so nothing comes out.
        EXPECT_EQ(cryptWithKey(key, tail, Direction::Encipher), "");
        EXPECT_EQ(cryptWithKey(key, block + tail, Direction::Decipher),
                  cryptWithKey(key, block, Direction::Decipher));
        // 11 bytes are padded to 16. The tail has to be dropped before the padding is removed;
        // otherwise the last byte would no longer be the count 5.
        const text::Bytes enciphered = desEncipher("hello world", "12345678");
        EXPECT_EQ(desDecipher(enciphered + tail, "12345678"), "hello world");
    }
}

TEST(DesCipherTest, PrepareKeyTakesEightBytesOfTheKeyText) {
    struct Case {
        const char* name;
        std::string keyText;
        std::string expected;
    };
    // The cut is made by bytes, with no regard to characters: the five double-byte characters are
    // 10 bytes, and the first 8 are kept. The last case needs its explicit length to hold the
    // bytes behind the zero.
    const Case cases[] = {
        {"empty is eight zero bytes", "", std::string(8, '\0')},
        {"short is filled with zero bytes", "abc", std::string("abc\0\0\0\0\0", 8)},
        {"exactly eight", "abcdefgh", "abcdefgh"},
        {"long is cut after eight", "abcdefghijklmnop", "abcdefgh"},
        {"double-byte characters count as bytes", "\xC6\xF4\xCE\xE8\xC6\xBD\xCC\xA8\xB6\xFE",
         "\xC6\xF4\xCE\xE8\xC6\xBD\xCC\xA8"},
        {"a zero byte ends the text", std::string("ab\0cdefgh", 9), std::string("ab\0\0\0\0\0\0", 8)},
    };
    DesCipher cipher;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const KeyBytes key = cipher.prepareKey(c.keyText);
        EXPECT_EQ(toHex(std::string_view(reinterpret_cast<const char*>(key.data()), key.size())),
                  toHex(c.expected));
    }
}

TEST(DesCipherTest, KeyTextsThatShareTheirFirstEightBytesAreOneKey) {
    struct Case {
        const char* name;
        std::string first;
        std::string second;
        bool same;
    };
    // The differing eighth bytes must differ in more than the lowest bit, which DES ignores as
    // parity. "h" is 0x68 and "x" is 0x78, so a real key bit changes; "h" and "i" would be the
    // same key.
    const Case cases[] = {
        {"empty and eight zero bytes", "", std::string(8, '\0'), true},
        {"short and its zero-filled form", "abc", std::string("abc\0\0\0\0\0", 8), true},
        {"tail after eight bytes", "abcdefgh", "abcdefgh and more", true},
        {"seven and eight bytes", "abcdefg", "abcdefgh", false},
        {"differ in the eighth byte's high bits", "abcdefgh", "abcdefgx", false},
    };
    const text::Bytes data = "The branding record";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(desEncipher(data, c.first) == desEncipher(data, c.second), c.same);
    }
}

TEST(DesCipherTest, ParityBitsAreIgnored) {
    const text::Bytes baseKey = fromHex("133457799BBCDFF1");
    const text::Bytes data = "parity must not matter";
    DesCipher reference;
    reference.makeRoundKeys(keyFromBytes(baseKey));
    for (std::size_t byte = 0; byte < 8; ++byte) {
        for (const int bit : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "byte " << byte << " bit " << bit);
            text::Bytes key = baseKey;
            // Flips one bit of one byte: in the first byte, 0x13 becomes 0x12 for bit 0 and 0x11
            // for bit 1.
            key[byte] = static_cast<char>(key[byte] ^ (1 << bit));
            DesCipher cipher;
            cipher.makeRoundKeys(keyFromBytes(key));
            // The least significant bit is the parity bit; its neighbour is a real key bit.
            const bool parity = bit == 0;
            EXPECT_EQ(cipher.roundKeyBits() == reference.roundKeyBits(), parity);
            // The raw key bytes serve as a key text here. That works because none of them is zero,
            // before or after the flip, so the text is not cut short.
            EXPECT_EQ(desEncipher(data, key) == desEncipher(data, baseKey), parity);
        }
    }
}

TEST(DesCipherTest, CopyCarriesTheRoundKeysAndIsIndependent) {
    const text::Bytes block = fromHex("0123456789ABCDEF");
    DesCipher original;
    original.makeRoundKeys(keyFromBytes(fromHex("133457799BBCDFF1")));
    const std::unique_ptr<DesCipher> copy = original.copy();
    // Giving the original a new key after the copy was taken shows that the two do not share their
    // round keys.
    original.makeRoundKeys(keyFromBytes("other"));
    EXPECT_EQ(toHex(copy->cryptBlocks(block, Direction::Encipher)), "85E813540F0AB405");
    // Confirms that the original really changed its key; without this the check on the copy would
    // prove little.
    EXPECT_NE(toHex(original.cryptBlocks(block, Direction::Encipher)), "85E813540F0AB405");
}

TEST(DesCipherTest, RoundsBackwardUndoRoundsForward) {
    std::mt19937 generator(3);
    std::uniform_int_distribution<int> bit(0, 1);
    DesCipher cipher;
    cipher.makeRoundKeys(keyFromBytes("rounds!!"));
    for (int trial = 0; trial < 50; ++trial) {
        // Each element stands for one bit and holds 0 or 1.
        DesCipher::BlockBits block{};
        for (std::int32_t& b : block) {
            b = bit(generator);
        }
        DesCipher::BlockBits processed = block;
        cipher.roundsForward(processed);
        // Rules out that both directions simply do nothing, which would pass the comparison after
        // roundsBackward.
        EXPECT_NE(processed, block);
        cipher.roundsBackward(processed);
        EXPECT_EQ(processed, block);
    }
}

TEST(DesCipherTest, RoundOutsideOneToSixteenLeavesTheBlock) {
    DesCipher cipher;
    cipher.makeRoundKeys(keyFromBytes("12345678"));
    DesCipher::BlockBits block{};
    // Setting every third bit makes the two halves of the block differ, so even a bare swap of the
    // halves would be noticed.
    for (std::size_t i = 0; i < block.size(); i += 3) {
        block[i] = 1;
    }
    for (const int roundNumber : {0, -1, 17, 1000}) {
        SCOPED_TRACE(roundNumber);
        DesCipher::BlockBits processed = block;
        cipher.round(processed, roundNumber, DesCipher::Halves::Swap);
        EXPECT_EQ(processed, block);
    }
    // The counter-check: a round number within the range does change this block, so the equal
    // results above come from the number being refused.
    DesCipher::BlockBits processed = block;
    cipher.round(processed, 16, DesCipher::Halves::Swap);
    EXPECT_NE(processed, block);
}

} // namespace
} // namespace qiwu::protocol
