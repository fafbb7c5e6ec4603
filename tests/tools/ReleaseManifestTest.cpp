#include "tools/ReleaseManifest.h"

#include "common/text/TextOps.h"
#include "tests/support/TempFolder.h"
#include "tools/UnitFolder.h"
#include "updater/UpdateManifest.h"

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
        return composeUnitManifest({"1.0", gbkMessage}, baseUrl, scanned(), "platform");
    }

private:
    test::TempFolder m_folder;
};

// In byte order of the GBK names after the program: "s" < 0x81 0x5C < 0x81 0x7C < 0xD6.
const std::vector<updater::ManifestEntry> expectedEntries = {
    {"pt", "3cd24fb0d6963f7d", baseUrl + "platform"},
    {"sub\\a b.txt", "c0f1b6a831c399e2", baseUrl + "sub/a%20b.txt"},
    {"\x81\x5C.dat", "7cb7938d525a2f31", baseUrl + "%E4%B9%97.dat"},
    {"\x81\x7C.txt", "6192e4007dfb496c", baseUrl + "%E4%BA%85.txt"},
    {"\xD6\xD0\xCE\xC4.txt", "8f00b204e9800998", baseUrl + "%E4%B8%AD%E6%96%87.txt"},
};

TEST_F(UnitTree, ComposesTheExactBytes) {
    std::string expected = "[v]1.0[/v]\r\n[w]" + gbkMessage + "[/w]\r\n[up]\r\n";
    for (const updater::ManifestEntry& entry : expectedEntries)
        expected += entry.fileName + "|" + entry.shortMd5 + "|" + entry.downloadUrl + "\r\n";
    expected += "[/up]\r\n";

    const Checked<text::Text> manifest = composed();
    ASSERT_TRUE(manifest.ok()) << manifest.error;
    EXPECT_EQ(manifest.value, expected);
}

TEST_F(UnitTree, ParsesBackIntoTheEntries) {
    const Checked<text::Text> manifest = composed();
    ASSERT_TRUE(manifest.ok()) << manifest.error;
    const updater::UpdateManifest parsed = updater::parseManifest(manifest.value);
    EXPECT_EQ(parsed.versionText, "1.0");
    EXPECT_EQ(parsed.messageText, gbkMessage);
    EXPECT_EQ(parsed.entries, expectedEntries);
    ASSERT_FALSE(parsed.entries.empty());
    EXPECT_TRUE(updater::isProgramKeyword(parsed.entries.front().fileName));
}

TEST_F(UnitTree, WithoutProgramListsEveryFileByName) {
    const Checked<text::Text> manifest = composeUnitManifest({}, baseUrl, scanned(), "");
    ASSERT_TRUE(manifest.ok()) << manifest.error;
    const updater::UpdateManifest parsed = updater::parseManifest(manifest.value);
    ASSERT_EQ(parsed.entries.size(), expectedEntries.size());
    EXPECT_EQ(parsed.entries.front(),
              (updater::ManifestEntry{"platform", "3cd24fb0d6963f7d", baseUrl + "platform"}));
    EXPECT_EQ(parsed.versionText, "");
}

TEST_F(UnitTree, LeavesOutTheManifestWrittenInsideTheUnit) {
    const fs::path manifest = root() / "1.txt";
    test::writeNative(manifest, "old manifest");
    // Spelt differently from the scanned paths, as a command line may give it.
    const Checked<std::vector<ReleaseFile>> files = scanUnitFolder(root(), root() / "sub" / ".." / "1.txt");
    ASSERT_TRUE(files.ok()) << files.error;
    EXPECT_EQ(files.value.size(), expectedEntries.size());
    for (const ReleaseFile& file : files.value)
        EXPECT_NE(file.path, "1.txt");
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

TEST(UpdaterManifest, OneEntryOnTheMarkersLineInThreePieces) {
    const Checked<std::string> base = checkBaseUrl("http://127.0.0.1:8080/files/up");
    ASSERT_TRUE(base.ok()) << base.error;
    const Checked<text::Text> manifest =
        composeUpdaterManifest({"2.0", ""}, base.value, {"up.ryx", "3cd24fb0d6963f7d"});
    ASSERT_TRUE(manifest.ok()) << manifest.error;
    EXPECT_EQ(manifest.value, "[v]2.0[/v]\r\n[w][/w]\r\n"
                              "[up]up.ryx|3cd24fb0d6963f7d|http://127.0.0.1:8080/files/up/up.ryx[/up]\r\n");

    // The launcher splits the whole block, not line by line, and needs exactly three pieces.
    const text::TextList pieces = text::split(text::blockBetween(manifest.value, "[up]", "[/up]"), "|");
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[2], "http://127.0.0.1:8080/files/up/up.ryx");
    EXPECT_EQ(updater::parseManifest(manifest.value).entries.size(), 1u);
}

TEST(ComposeUnitManifest, RefusesWhatTheManifestCannotCarry) {
    struct Case {
        const char* name;
        std::vector<ReleaseFile> files;
        std::string program;
        ReleaseTexts texts;
        std::string expectedError;
    };
    const ReleaseFile plain{"platform", "3cd24fb0d6963f7d"};
    const Case cases[] = {
        {"NoFiles", {}, "", {}, "no files"},
        {"BarInName", {plain, {"a|b.txt", "c0f1b6a831c399e2"}}, "", {}, "bar"},
        {"LineBreakInName", {{"a\nb.txt", "c0f1b6a831c399e2"}}, "", {}, "line break"},
        {"EndMarkerInName", {{"x[/up].txt", "c0f1b6a831c399e2"}}, "", {}, "[/up]"},
        {"NameReadsAsKeyword", {plain, {" PT\t", "c0f1b6a831c399e2"}}, "platform", {}, "keyword"},
        {"ProgramNotInUnit", {plain}, "launcher", {}, "not a file of the unit"},
        {"ProgramInSubFolder",
         {{"bin\\platform", "3cd24fb0d6963f7d"}},
         "bin\\platform",
         {},
         "top of the unit"},
        {"MarkerInVersion", {plain}, "", {"1.0[/v]", ""}, "version text"},
        {"MarkerInMessage", {plain}, "", {"1.0", "see [up] below"}, "message text"},
        {"NameNotGbk", {{"\x81", "c0f1b6a831c399e2"}}, "", {}, "not valid GBK"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Checked<text::Text> manifest = composeUnitManifest(c.texts, baseUrl, c.files, c.program);
        EXPECT_FALSE(manifest.ok());
        EXPECT_NE(manifest.error.find(c.expectedError), std::string::npos) << manifest.error;
        EXPECT_TRUE(manifest.value.empty());
    }
}

TEST(CheckBaseUrl, AcceptsAndAddsTheSlash) {
    struct Case {
        const char* name;
        std::string input;
        std::string expected;
    };
    const Case cases[] = {
        {"WithSlash", "http://127.0.0.1:8080/files/platform/", "http://127.0.0.1:8080/files/platform/"},
        {"WithoutSlash", "http://h/files", "http://h/files/"},
        {"HostOnly", "http://h", "http://h/"},
        {"UpperCaseScheme", "HTTPS://H:443", "HTTPS://H:443/"},
        {"Encoded", "http://h/a%20b", "http://h/a%20b/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Checked<std::string> url = checkBaseUrl(c.input);
        EXPECT_TRUE(url.ok()) << url.error;
        EXPECT_EQ(url.value, c.expected);
    }
}

TEST(CheckBaseUrl, RefusesBadAddresses) {
    struct Case {
        const char* name;
        std::string input;
    };
    const Case cases[] = {
        {"Empty", ""},
        {"OtherScheme", "ftp://h/files/"},
        {"NoScheme", "h/files/"},
        {"NoHost", "http:///files/"},
        {"PortOnly", "http://:8080/"},
        {"PortZero", "http://h:0/"},
        {"PortTooBig", "http://h:65536/"},
        {"PortNotNumber", "http://h:80x/"},
        {"Blank", "http://h/a b/"},
        {"Bar", "http://h/a|b/"},
        {"Query", "http://h/files?x=1"},
        {"Fragment", "http://h/files#top"},
        {"UserName", "http://u@h/"},
        {"NonAscii", "http://h/\xD6\xD0/"},
        {"LineBreak", "http://h/\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Checked<std::string> url = checkBaseUrl(c.input);
        EXPECT_FALSE(url.ok());
        EXPECT_TRUE(url.error.starts_with("bad base URL")) << url.error;
    }
}

TEST(UrlPathOf, EncodesUtf8AndKeepsOnlyUnreservedBytes) {
    struct Case {
        const char* name;
        std::string input;
        std::string expected;
    };
    const Case cases[] = {
        {"Unreserved", "Az09-._~", "Az09-._~"},
        {"SubFolders", "sub\\deeper\\a b.txt", "sub/deeper/a%20b.txt"},
        {"Reserved", "a+b#c%d?e&f.txt", "a%2Bb%23c%25d%3Fe%26f.txt"},
        {"DoubleByte", "\xD6\xD0\xCE\xC4.txt", "%E4%B8%AD%E6%96%87.txt"},
        // 乗: its second GBK byte is a backslash, which must not split the name.
        {"TrailByteBackslash", "\x81\x5C.dat", "%E4%B9%97.dat"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Checked<std::string> path = urlPathOf(c.input);
        EXPECT_TRUE(path.ok()) << path.error;
        EXPECT_EQ(path.value, c.expected);
    }
    EXPECT_FALSE(urlPathOf("\x81").ok());
}

} // namespace
} // namespace qiwu::tools
