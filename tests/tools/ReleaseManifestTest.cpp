// The release tool's reading of a unit folder, composed into a manifest and read back.
#include "tools/UnitFolder.h"

#include "common/protocol/UpdateManifest.h"
#include "common/text/TextOps.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace qiwu::tools {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

const std::string baseUrl = "http://127.0.0.1:8080/files/platform/";
// "正在更新" in GBK.
const std::string gbkMessage = "\xD5\xFD\xD4\xDA\xB8\xFC\xD0\xC2";

// A small unit: the program, a file in a sub-folder, and names whose GBK form is unusual: 乗 ends in
// the byte 0x5C (a backslash), 亅 in 0x7C (a bar), 中文 is plain double-byte. The contents are
// RFC 1321 test inputs, so the short digests are digits 9 to 24 of the published MD5 values.
class UnitTree : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(root() / "sub");
        test::writeNative(root() / "platform", "abc");
        test::writeNative(root() / "sub" / "a b.txt", "a");
        test::writeNative(root() / "乗.dat", "message digest");
        test::writeNative(root() / "亅.txt", "abcdefghijklmnopqrstuvwxyz");
        test::writeNative(root() / "中文.txt", "");
    }

    fs::path root() const { return m_folder.native() / "unit"; }

    std::vector<ReleaseFile> scanned() const {
        const Checked<std::vector<ReleaseFile>> files = scanUnitFolder(root());
        EXPECT_TRUE(files.ok()) << files.error;
        return files.value;
    }

    Checked<text::Text> composed() const {
        return protocol::composeUnitManifest({"1.0", gbkMessage}, baseUrl, scanned(), "platform");
    }

private:
    test::TempFolder m_folder;
};

// In byte order of the GBK names after the program: "s" < 0x81 0x5C < 0x81 0x7C < 0xD6.
const std::vector<protocol::ManifestEntry> expectedEntries = {
    {"pt", "3cd24fb0d6963f7d", baseUrl + "platform"},
    {"sub\\a b.txt", "c0f1b6a831c399e2", baseUrl + "sub/a%20b.txt"},
    {"\x81\x5C.dat", "7cb7938d525a2f31", baseUrl + "%E4%B9%97.dat"},
    {"\x81\x7C.txt", "6192e4007dfb496c", baseUrl + "%E4%BA%85.txt"},
    {"\xD6\xD0\xCE\xC4.txt", "8f00b204e9800998", baseUrl + "%E4%B8%AD%E6%96%87.txt"},
};

TEST_F(UnitTree, ComposesTheExactBytes) {
    std::string expected = "[v]1.0[/v]\r\n[w]" + gbkMessage + "[/w]\r\n[up]\r\n";
    for (const protocol::ManifestEntry& entry : expectedEntries) {
        expected += entry.fileName + "|" + entry.shortMd5 + "|" + entry.downloadUrl + "\r\n";
    }
    expected += "[/up]\r\n";

    const Checked<text::Text> manifest = composed();
    ASSERT_TRUE(manifest.ok()) << manifest.error;
    EXPECT_EQ(manifest.value, expected);
}

TEST_F(UnitTree, ParsesBackIntoTheEntries) {
    const Checked<text::Text> manifest = composed();
    ASSERT_TRUE(manifest.ok()) << manifest.error;
    const protocol::UpdateManifest parsed = protocol::parseManifest(manifest.value);
    EXPECT_EQ(parsed.versionText, "1.0");
    EXPECT_EQ(parsed.messageText, gbkMessage);
    EXPECT_EQ(parsed.entries, expectedEntries);
    ASSERT_FALSE(parsed.entries.empty());
    EXPECT_TRUE(protocol::isProgramKeyword(parsed.entries.front().fileName));
}

TEST_F(UnitTree, WithoutProgramListsEveryFileByName) {
    const Checked<text::Text> manifest = protocol::composeUnitManifest({}, baseUrl, scanned(), "");
    ASSERT_TRUE(manifest.ok()) << manifest.error;
    const protocol::UpdateManifest parsed = protocol::parseManifest(manifest.value);
    ASSERT_EQ(parsed.entries.size(), expectedEntries.size());
    EXPECT_EQ(parsed.entries.front(),
              (protocol::ManifestEntry{"platform", "3cd24fb0d6963f7d", baseUrl + "platform"}));
    EXPECT_EQ(parsed.versionText, "");
}

TEST_F(UnitTree, LeavesOutTheManifestWrittenInsideTheUnit) {
    const fs::path manifest = root() / "1.txt";
    test::writeNative(manifest, "old manifest");
    // Spelt differently from the scanned paths, as a command line may give it.
    const Checked<std::vector<ReleaseFile>> files = scanUnitFolder(root(), root() / "sub" / ".." / "1.txt");
    ASSERT_TRUE(files.ok()) << files.error;
    EXPECT_EQ(files.value.size(), expectedEntries.size());
    for (const ReleaseFile& file : files.value) {
        EXPECT_NE(file.path, "1.txt");
    }
}

TEST_F(UnitTree, RefusesWhatWouldDropOutOfARelease) {
    struct Case {
        const char* name;
        void (*arrange)(const fs::path& root);
        std::string expectedError;
    };
    const Case cases[] = {
        {"LinkToFolder",
         [](const fs::path& root) { fs::create_directory_symlink(root / "sub", root / "more"); },
         "link to a folder"},
        {"BrokenLink", [](const fs::path& root) { fs::create_symlink(root / "gone", root / "dangling"); },
         "not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange(root());
        const Checked<std::vector<ReleaseFile>> files = scanUnitFolder(root());
        EXPECT_NE(files.error.find(c.expectedError), std::string::npos) << files.error;
        fs::remove(root() / "more");
        fs::remove(root() / "dangling");
    }
}

TEST(UnitFolder, RefusesAMissingFolderAndAFile) {
    const test::TempFolder folder;
    test::writeNative(folder.native() / "plain.txt", "x");
    EXPECT_NE(scanUnitFolder(folder.native() / "nothing").error.find("no folder"), std::string::npos);
    EXPECT_NE(scanUnitFolder(folder.native() / "plain.txt").error.find("not a folder"), std::string::npos);
}

TEST(UnitFolder, LinkToAFileReleasesItsContent) {
    const test::TempFolder folder;
    fs::create_directory(folder.native() / "unit");
    test::writeNative(folder.native() / "elsewhere.bin", "abc");
    fs::create_symlink(folder.native() / "elsewhere.bin", folder.native() / "unit" / "linked.bin");
    const Checked<std::vector<ReleaseFile>> files = scanUnitFolder(folder.native() / "unit/");
    ASSERT_TRUE(files.ok()) << files.error;
    EXPECT_EQ(files.value, (std::vector<ReleaseFile>{{"linked.bin", "3cd24fb0d6963f7d"}}));
}

} // namespace
} // namespace qiwu::tools
