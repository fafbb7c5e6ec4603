#include "common/protocol/FileDigest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

namespace qiwu::protocol {
namespace {

using namespace std::string_literals;

struct DigestCase {
    const char* name;
    std::string input;
    std::string full;
};

// RFC 1321, appendix A.5 "Test suite", followed by inputs with zero bytes and one that spans many
// 64-byte blocks (the one-million-"a" vector that test suites of MD5 commonly add). The values
// without a citation were made with GNU coreutils md5sum, which does not use OpenSSL.
const DigestCase digestCases[] = {
    {"Rfc1321Empty", "", "d41d8cd98f00b204e9800998ecf8427e"},
    {"Rfc1321A", "a", "0cc175b9c0f1b6a831c399e269772661"},
    {"Rfc1321Abc", "abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"Rfc1321MessageDigest", "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"Rfc1321Alphabet", "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"Rfc1321AlphaNumeric", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"Rfc1321Digits", "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
    {"OneZeroByte", "\0"s, "93b885adfe0da089cdf634904fd59f71"},
    {"ZeroByteInside", "a\0b"s, "70350f6027bce3713f6b76473084309b"},
    {"ZeroByteAtEnd", "abc\0"s, "147a664a2ca9410911e61986d3f0d52a"},
    {"OnlyZeroBytes", "\0\0\0\0"s, "f1d3ff8443297732862df21dc4e57262"},
    {"MillionA", std::string(1'000'000, 'a'), "7707d6ae4e027c70eea2a935c2296f21"},
};

class Md5HexTest : public testing::TestWithParam<DigestCase> {};

TEST_P(Md5HexTest, FullAndShortForms) {
    const DigestCase& c = GetParam();
    EXPECT_EQ(md5Hex(c.input), c.full);
    // The short form is digits 9 to 24 of the full form.
    EXPECT_EQ(md5Hex(c.input, shortDigestLength), c.full.substr(8, 16));
}

INSTANTIATE_TEST_SUITE_P(Vectors, Md5HexTest, testing::ValuesIn(digestCases),
                         [](const testing::TestParamInfo<DigestCase>& info) { return info.param.name; });

TEST(Md5HexShortForm, IsDigestBytesFiveToTwelve) {
    // d41d8cd9 | 8f00b204e9800998 | ecf8427e
    EXPECT_EQ(md5Hex("", 16), "8f00b204e9800998");
}

TEST(Md5HexLength, AnyLengthButSixteenGivesTheFullForm) {
    const std::string abc = "900150983cd24fb0d6963f7d28e17f72";
    for (int length : {0, 1, 8, 15, 17, 32, -16, 1 << 30}) {
        EXPECT_EQ(md5Hex("abc", length), abc) << "length " << length;
    }
}

TEST(Md5HexInput, DigestsExactlyTheViewedBytes) {
    // A view into a larger buffer: the bytes after the view must not count.
    const std::string buffer = "abcdef";
    EXPECT_EQ(md5Hex(std::string_view(buffer).substr(0, 3)), "900150983cd24fb0d6963f7d28e17f72");
}

// A fresh folder for the files of one test, removed afterwards.
// FIPS 180-2's examples of SHA-256 (appendix B) and the one-million-"a" message.
const DigestCase sha256Cases[] = {
    {"Empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"Abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"TwoBlocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {"MillionA", std::string(1'000'000, 'a'),
     "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
};

TEST(Sha256Hex, KnownAnswers) {
    for (const DigestCase& c : sha256Cases) {
        EXPECT_EQ(sha256Hex(c.input), c.full) << c.name;
    }
}

// A download is digested as it comes: the digests of its pieces, asked for between pieces too, are
// those of the whole, and a reset forgets what came before.
TEST(ContentDigests, PiecesGiveTheDigestsOfTheWhole) {
    for (const DigestCase& c : sha256Cases) {
        ContentDigests digests;
        digests.add("thrown away");
        digests.reset();
        const std::size_t half = c.input.size() / 2;
        digests.add(std::string_view(c.input).substr(0, half));
        EXPECT_EQ(digests.sha256(), sha256Hex(c.input.substr(0, half))) << c.name;
        digests.add(std::string_view(c.input).substr(half));
        EXPECT_EQ(digests.size(), c.input.size()) << c.name;
        EXPECT_EQ(digests.sha256(), c.full) << c.name;
        EXPECT_EQ(digests.shortMd5(), md5Hex(c.input, shortDigestLength)) << c.name;
    }
    ContentDigests md5Only(DigestKinds::Md5);
    md5Only.add("abc");
    EXPECT_EQ(md5Only.shortMd5(), md5Hex("abc", shortDigestLength));
    EXPECT_EQ(md5Only.sha256(), "");
}

class FileDigestFolder : public testing::Test {
protected:
    FileDigestFolder()
        : m_folder(std::filesystem::temp_directory_path() /
                   ("qiwu-file-digest-" + std::to_string(::getpid()) + "-" +
                    testing::UnitTest::GetInstance()->current_test_info()->name())) {
        std::filesystem::create_directories(m_folder);
    }
    ~FileDigestFolder() override {
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

    std::string write(const std::string& name, const std::string& bytes) const {
        const std::filesystem::path file = m_folder / name;
        std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return file.string();
    }
    const std::filesystem::path& folder() const { return m_folder; }

private:
    std::filesystem::path m_folder;
};

// Bytes that differ from piece to piece, so that a piece read twice, skipped or cut short changes the
// digest.
std::string randomBytes(std::size_t size) {
    std::mt19937 random(static_cast<unsigned int>(size));
    std::string bytes(size, '\0');
    for (char& byte : bytes) {
        byte = static_cast<char>(random());
    }
    return bytes;
}

TEST_F(FileDigestFolder, FileDigestAgreesWithTheDigestOfTheWholeContent) {
    constexpr std::size_t piece = fileDigestPieceBytes;
    for (const std::size_t size :
         {std::size_t{0}, std::size_t{1}, std::size_t{4096}, piece - 1, piece, piece + 1, 3 * piece + 5}) {
        const std::string bytes = randomBytes(size);
        const std::string file = write("content.bin", bytes);
        EXPECT_EQ(nativeFileMd5Hex(file), md5Hex(bytes)) << size << " bytes";
        EXPECT_EQ(nativeFileMd5Hex(file, shortDigestLength), md5Hex(bytes, shortDigestLength))
            << size << " bytes";
    }
    EXPECT_EQ(nativeFileMd5Hex(write("abc.txt", "abc")), "900150983cd24fb0d6963f7d28e17f72");
}

// A whole-file read gives such files as empty content, and the digest must be the one of that.
TEST_F(FileDigestFolder, UnreadableFileHasTheDigestOfEmptyContent) {
    const struct {
        const char* name;
        std::string path;
    } cases[] = {
        {"missing file", (folder() / "missing.bin").string()},
        {"folder", folder().string()},
        {"empty path", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(nativeFileMd5Hex(c.path), "d41d8cd98f00b204e9800998ecf8427e") << c.name;
        EXPECT_EQ(nativeFileMd5Hex(c.path, shortDigestLength), "8f00b204e9800998") << c.name;
    }
}

} // namespace
} // namespace qiwu::protocol
