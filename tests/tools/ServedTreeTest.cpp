#include "tools/ServedTree.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace qiwu::tools {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

TEST(ResolveServedPath, StaysInsideTheTree) {
    const test::TempFolder folder;
    const fs::path base = fs::canonical(folder.native());
    fs::create_directories(base / "tree" / "dir");
    fs::create_directories(base / "tree-other");
    test::writeNative(base / "tree" / "a.txt", "a");
    test::writeNative(base / "tree" / "dir" / "b.txt", "b");
    test::writeNative(base / "secret.txt", "secret");
    test::writeNative(base / "tree-other" / "c.txt", "c");
    fs::create_symlink("a.txt", base / "tree" / "inlink");
    fs::create_symlink("../secret.txt", base / "tree" / "outlink");
    fs::create_directory_symlink("..", base / "tree" / "outdir");
    // Shares the tree's name as a text prefix, but lies outside it.
    fs::create_symlink("../tree-other/c.txt", base / "tree" / "prefix");
    fs::create_symlink("gone", base / "tree" / "broken");
    fs::create_directories(base / "tree" / "\u8bb0\u4e8b\u672c"); // 记事本, as the tree names it
    test::writeNative(base / "tree" / "\u8bb0\u4e8b\u672c" / "1.txt", "m");
    const fs::path root = base / "tree";

    struct Case {
        const char* name;
        std::string urlPath;
        Served expected;
        fs::path expectedPath;
    };
    const Case cases[] = {
        {"File", "/a.txt", Served::File, root / "a.txt"},
        {"Folder", "/dir", Served::Folder, root / "dir"},
        {"FolderWithSlash", "/dir/", Served::Folder, root / "dir"},
        {"Root", "/", Served::Folder, root},
        {"DoubledSlashes", "//dir//b.txt", Served::File, root / "dir" / "b.txt"},
        {"DotSegment", "/./a.txt", Served::File, root / "a.txt"},
        {"LinkInside", "/inlink", Served::File, root / "a.txt"},
        {"Missing", "/none.txt", Served::Missing, {}},
        {"BrokenLink", "/broken", Served::Missing, {}},
        {"DotDotAtStart", "/../secret.txt", Served::Forbidden, {}},
        {"DotDotInside", "/dir/../a.txt", Served::Forbidden, {}},
        {"NotAbsolute", "a.txt", Served::Forbidden, {}},
        {"Empty", "", Served::Forbidden, {}},
        {"Backslash", "/dir\\b.txt", Served::Forbidden, {}},
        {"ZeroByte", "/a.txt\0.png"s, Served::Forbidden, {}},
        {"LinkOut", "/outlink", Served::Forbidden, {}},
        {"FolderLinkOut", "/outdir/secret.txt", Served::Forbidden, {}},
        {"LinkToPrefixSibling", "/prefix", Served::Forbidden, {}},
        {"Utf8Name", "/\u8bb0\u4e8b\u672c/1.txt", Served::File, root / "\u8bb0\u4e8b\u672c" / "1.txt"},
        {"GbkName", "/\xBC\xC7\xCA\xC2\xB1\xBE/1.txt", Served::File, root / "\u8bb0\u4e8b\u672c" / "1.txt"},
        {"GbkNameMissing", "/\xBC\xC7/1.txt", Served::Missing, {}},
        // A GBK trail byte 0x5C is refused as every backslash is, before any reading as GBK.
        {"GbkTrailBackslash", "/\x95\x5C..\x95\x5C..\x95\x5Csecret.txt", Served::Forbidden, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ServedPath served = resolveServedPath(root, c.urlPath);
        EXPECT_EQ(served.kind, c.expected);
        EXPECT_EQ(served.path, c.expectedPath);
    }
}

TEST(ContentTypeFor, KnowsThePagesAndManifests) {
    struct Case {
        const char* name;
        std::string file;
        std::string expected;
    };
    const Case cases[] = {
        {"Html", "index.html", "text/html"},
        {"UpperCase", "INDEX.HTM", "text/html"},
        {"Css", "site.css", "text/css"},
        {"Script", "site.js", "text/javascript"},
        {"Gif", "tool.gif", "image/gif"},
        {"Png", "logo.png", "image/png"},
        {"Manifest", "1.txt", "text/plain; charset=GBK"},
        {"Program", "tool.ryx", "application/octet-stream"},
        {"NoExtension", "platform", "application/octet-stream"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(contentTypeFor(c.file), c.expected);
    }
}

TEST(RequestLogLine, KeepsEachRequestOnOneLine) {
    EXPECT_EQ(requestLogLine("GET", "/app/1.txt", 200, 412), "GET /app/1.txt 200 412");
    EXPECT_EQ(requestLogLine("HEAD", "/a b\r\n\xD6", 404, 0), "HEAD /a%20b%0D%0A%D6 404 0");
}

} // namespace
} // namespace qiwu::tools
