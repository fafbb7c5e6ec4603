// The writer of update manifests: what it composes, what it refuses, and that the readers beside it
// get back what went in.
#include "common/protocol/UpdateManifest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace qiwu::protocol {
namespace {

const std::string baseUrl = "http://127.0.0.1:8080/files/platform/";

// Names whose GBK form is unusual: 乗 ends in the byte 0x5C (a backslash), 亅 in 0x7C (a bar), 中文 is
// plain double-byte; with a program, a file in a sub-folder and a blank in a name.
TEST(ManifestRoundTrip, TheReaderGetsBackWhatTheWriterListed) {
    const std::vector<ReleaseFile> files = {{"\xD6\xD0\xCE\xC4.txt", "8f00b204e9800998"},
                                            {"sub\\a b.txt", "c0f1b6a831c399e2"},
                                            {"\x81\x5C.dat", "7cb7938d525a2f31"},
                                            {"platform", "3cd24fb0d6963f7d"},
                                            {"\x81\x7C.txt", "6192e4007dfb496c"}};
    const ReleaseTexts texts{"1.0", "\xD5\xFD\xD4\xDA\xB8\xFC\xD0\xC2"};
    for (const std::string program : {"platform", ""}) {
        SCOPED_TRACE("program \"" + program + "\"");
        const Checked<text::Text> manifest = composeUnitManifest(texts, baseUrl, files, program);
        ASSERT_TRUE(manifest.ok()) << manifest.error;
        const UpdateManifest parsed = parseManifest(manifest.value);
        EXPECT_EQ(parsed.versionText, texts.versionText);
        EXPECT_EQ(parsed.messageText, texts.messageText);

        // Each file comes back once, under its own name or, for the program, under the keyword, with
        // its digest and an address below the base.
        ASSERT_EQ(parsed.entries.size(), files.size());
        for (const ReleaseFile& file : files) {
            const bool isProgram = file.path == program;
            const auto entry =
                std::find_if(parsed.entries.begin(), parsed.entries.end(), [&](const ManifestEntry& e) {
                    return isProgram ? isProgramKeyword(e.fileName) : e.fileName == file.path;
                });
            ASSERT_NE(entry, parsed.entries.end()) << "the file with digest " << file.shortMd5;
            EXPECT_EQ(entry->shortMd5, file.shortMd5);
            EXPECT_EQ(entry->downloadUrl, baseUrl + urlPathOf(file.path).value);
            EXPECT_EQ(isProgram, entry == parsed.entries.begin() && !program.empty());
        }
    }

    const Checked<text::Text> updater =
        composeUpdaterManifest(texts, baseUrl, {"up.ryx", "3cd24fb0d6963f7d"});
    ASSERT_TRUE(updater.ok()) << updater.error;
    EXPECT_EQ(parseUpdaterManifest(updater.value), (UpdaterEntry{"3cd24fb0d6963f7d", baseUrl + "up.ryx"}));
    EXPECT_EQ(parseManifest(updater.value).versionText, texts.versionText);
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
    EXPECT_EQ(parseUpdaterManifest(manifest.value),
              (UpdaterEntry{"3cd24fb0d6963f7d", "http://127.0.0.1:8080/files/up/up.ryx"}));
    EXPECT_EQ(parseManifest(manifest.value).entries.size(), 1u);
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
        // Found by fuzzing: the readers stop at a zero byte, so the entry and every one after it were lost.
        {"ZeroByteInName", {{std::string("a\0b", 3), "c0f1b6a831c399e2"}}, "", {}, "zero byte"},
        {"ZeroByteInVersion", {plain}, "", {std::string("1.0\0", 4), ""}, "version text is not valid GBK"},
        // A lone lead byte at the end takes the "[" of "[/w]" as its second byte: the block never ends.
        {"MessageEndsInLeadByte", {plain}, "", {"1.0", "\xB8\xFC\xD0"}, "message text is not valid GBK"},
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
        // Found by fuzzing: the entries block ended inside the first address.
        {"EntriesEndMarker", "http://h/files[/up]/"},
        {"VersionMarker", "http://h/[v]/"},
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
} // namespace qiwu::protocol
