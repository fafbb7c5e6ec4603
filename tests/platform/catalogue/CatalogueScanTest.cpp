// The scan of the installed applications on folders made for each test: which files are listed in
// which order, and what each program file yields.
#include "platform/catalogue/CatalogueScan.h"

#include "common/os/Encoding.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace qiwu::platform {
namespace {

namespace fs = std::filesystem;

// The tests build small folder trees, run listTree, isProgramPath and scanCatalogue on them, and
// compare results in exact order. Files are written through native paths, while expected values
// keep the backslash form that the tested code returns. Order is pinned in two ways: by nested
// trees that allow just one sub-folders-first order, and by a wide tree compared with an
// independent walk of the same folders. The scan tests expect their items in that same order.
text::Text gbk(const char* utf8) {
    return os::utf8ToGbk(utf8).value_or("?");
}

// Writes a file below root, making its folders; relative is Windows-form ("app\\a\\x.ryx").
void makeFile(const test::TempFolder& root, const std::string& relative, std::string_view bytes = "") {
    std::string native = relative;
    // A backslash is an ordinary character in a native name here, so without this step the whole
    // relative path would become one file name.
    std::replace(native.begin(), native.end(), '\\', '/');
    const fs::path path = root.native() / native;
    fs::create_directories(path.parent_path());
    test::writeNative(path, bytes);
}

std::string iniWithTitle(const text::Text& title) {
    // The title's bytes go in unchanged, so a GBK title is GBK in the file as well.
    return "[ini]\r\nbt=" + title + "\r\n";
}

// The expected listing, read straight from readdir (which directory_iterator wraps) rather than
// through the code under test, so that the system's own order is what the result is held to.
void referenceTree(const fs::path& native, const text::Text& windows, text::TextList& files) {
    // Two passes are needed: the first descends into the folders and the second adds the files, so
    // sub-folders come first while each group keeps the system's order. is_directory follows
    // links, so this walk suits only trees without links to folders.
    for (const fs::directory_entry& entry : fs::directory_iterator(native)) {
        if (entry.is_directory()) {
            referenceTree(entry.path(), windows + "\\" + entry.path().filename().string(), files);
        }
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(native)) {
        if (!entry.is_directory()) {
            files.push_back(windows + "\\" + entry.path().filename().string());
        }
    }
}

TEST(ListTree, SubFoldersComeBeforeAFoldersOwnFiles) {
    test::TempFolder root;
    makeFile(root, "app\\a\\x.ryx");
    makeFile(root, "app\\a\\b\\y.ryx");
    makeFile(root, "app\\z.ryx");
    text::TextList files;
    listTree(root / "app", files);
    // Each folder here holds at most one sub-folder and one file, so the nesting alone fixes the
    // order: y in b, then x in a, then z in app.
    EXPECT_EQ(files,
              (text::TextList{root / "app\\a\\b\\y.ryx", root / "app\\a\\x.ryx", root / "app\\z.ryx"}));
}

TEST(ListTree, FollowsTheSystemListingOrderAtEveryLevel) {
    // Enough siblings that the system's order (hashed on ext4, newest first on tmpfs) differs from a
    // sorted one, and files of every kind, hidden ones and ones without an extension included.
    test::TempFolder root;
    for (const char* name : {"delta", "alpha", "charlie", "bravo", "echo"}) {
        makeFile(root, std::string("app\\") + name + "\\" + name + ".ryx");
        makeFile(root, std::string("app\\") + name + "\\" + name + ".dat");
        makeFile(root, std::string("app\\") + name + "\\inner\\" + name + "-inner");
        makeFile(root, std::string("app\\") + name + ".txt");
    }
    makeFile(root, "app\\.hidden");
    makeFile(root, "app\\README");
    makeFile(root, "app\\empty-folder\\deeper\\last.ryx");

    text::TextList expected;
    // Both walks run on the finished tree, since adding a file between them could change the order
    // the system reports.
    referenceTree(root.native() / "app", root / "app", expected);
    text::TextList files;
    listTree(root / "app", files);
    EXPECT_EQ(files, expected);
    // Five names with four files each and three single files make 23. The count keeps the test
    // from passing when both walks miss the same files.
    EXPECT_EQ(files.size(), 4u * 5u + 3u);
}

TEST(ListTree, AppendsToTheListAndNormalisesTheFolder) {
    test::TempFolder root;
    makeFile(root, "app\\one.ryx");
    text::TextList files{"kept"};
    // Doubled and trailing backslashes, as a joined path may carry them, give the same clean paths.
    listTree(root.path() + "\\\\app\\", files);
    EXPECT_EQ(files, (text::TextList{"kept", root / "app\\one.ryx"}));
}

TEST(ListTree, LinksToFoldersAreNotWalked) {
    test::TempFolder root;
    makeFile(root, "app\\a\\x.ryx");
    // Two links back up the tree: walked, they would list the same files without end.
    fs::create_directory_symlink(root.native() / "app", root.native() / "app" / "a" / "up");
    fs::create_directory_symlink(root.native() / "app", root.native() / "app" / "a" / "again");
    text::TextList files;
    listTree(root / "app", files);
    // The links are not listed as files either; x.ryx is the sole entry.
    EXPECT_EQ(files, text::TextList{root / "app\\a\\x.ryx"});
}

TEST(ListTree, AFolderThatCannotBeListedAddsNothing) {
    test::TempFolder root;
    makeFile(root, "plain-file");
    fs::create_directories(root.native() / "empty");
    // An absent folder, a file in a folder's place, an empty folder and an empty path must all
    // leave the earlier entry alone.
    for (const text::Text& folder : {root / "missing", root / "plain-file", root / "empty", text::Text{}}) {
        text::TextList files{"kept"};
        listTree(folder, files);
        EXPECT_EQ(files, text::TextList{"kept"}) << folder;
    }
}

TEST(IsProgramPath, LooksAtTheTextAfterTheLastDotOfTheWholePath) {
    struct Case {
        const char* path;
        bool expected;
    };
    // The text after the last dot must be exactly "ryx". In "\p\app\old.ryx\readme" that dot sits
    // in a folder name and leaves "ryx\readme", which does not match; a file called just "ryx" has
    // no dot and is refused too.
    const Case cases[] = {
        {"\\p\\app\\notes\\notes.ryx", true},
        {"\\p\\app\\notes\\notes.beta.ryx", true},
        {"notes.ryx", true},
        {"\\p\\app\\notes\\notes.RYX", false},
        {"\\p\\app\\notes\\notes.ryx.old", false},
        {"\\p\\app\\notes\\notes.ryxx", false},
        {"\\p\\app\\old.ryx\\readme", false},
        {"\\p\\app\\old.ryx\\", false},
        {"\\p\\app\\notes\\ryx", false},
        {"\\p\\app\\notes\\notes", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isProgramPath(c.path), c.expected) << c.path;
    }
}

// What one application in a scan should come out as; the folder is relative to the test's root.
struct ExpectedApp {
    text::Text title;
    text::Text key;
    text::Text folder;
    text::Bytes icon;
};

struct ScanCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    // The order counts, because items are compared with these by index.
    std::vector<ExpectedApp> expected;
};

TEST(ScanCatalogue, YieldsOneItemPerProgramFile) {
    // The length is given so that the zero bytes are kept; a plain literal would stop after seven
    // bytes. An icon read as text would be cut short in the same way.
    const std::string gif("GIF89a\x01\x00\x01\x00\x00\x00\x00;", 13); // any bytes; a zero byte too
    // The extension is judged at the last dot but the key at the first. So notes.beta.ryx is a
    // program with the key "notes", its title comes from notes.dat, and notes.beta.dat is passed
    // over. Keys need not be unique: the two same.ryx files give two items told apart by their
    // folders, the inner one first.
    const ScanCase cases[] = {
        {"title, key, folder and icon",
         {{"app\\notes\\notes.ryx", "program"},
          {"app\\notes\\notes.dat", iniWithTitle(gbk("笔记本"))},
          {"app\\notes\\notes.gif", gif}},
         {{gbk("笔记本"), "notes", "app\\notes", gif}}},
        {"the key ends at the first dot, the title and icon follow the key",
         {{"app\\notes\\notes.beta.ryx", ""},
          {"app\\notes\\notes.dat", iniWithTitle("Notes")},
          {"app\\notes\\notes.gif", "icon"},
          {"app\\notes\\notes.beta.dat", iniWithTitle("Not this")}},
         {{"Notes", "notes", "app\\notes", "icon"}}},
        {"a program file directly in app has app as its folder",
         {{"app\\top.ryx", ""}, {"app\\top.dat", iniWithTitle("Top")}},
         {{"Top", "top", "app", ""}}},
        {"no .dat and no .gif give an empty title and no icon bytes",
         {{"app\\bare\\bare.ryx", ""}},
         {{"", "bare", "app\\bare", ""}}},
        {"a .dat without bt in section ini gives an empty title",
         {{"app\\t\\t.ryx", ""}, {"app\\t\\t.dat", "[ini]\r\nother=1\r\n[misc]\r\nbt=wrong\r\n"}},
         {{"", "t", "app\\t", ""}}},
        {"nothing but an exact .ryx at the end of the path counts",
         {{"app\\old.ryx\\readme", ""},
          {"app\\n\\notes.RYX", ""},
          {"app\\n\\notes.ryx.old", ""},
          {"app\\n\\notes.ryxx", ""},
          {"app\\n\\notes.dat", iniWithTitle("Notes")}},
         {}},
        {"the same stem in two folders gives two items with one key",
         {{"app\\a\\same.ryx", ""},
          {"app\\a\\same.dat", iniWithTitle("Outer")},
          {"app\\a\\b\\same.ryx", ""},
          {"app\\a\\b\\same.dat", iniWithTitle("Inner")}},
         {{"Inner", "same", "app\\a\\b", ""}, {"Outer", "same", "app\\a", ""}}},
        {"program files outside app are not looked at", {{"top.ryx", ""}, {"apps\\x\\x.ryx", ""}}, {}},
    };
    for (const ScanCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh root for each row keeps the programs of earlier rows out of the scan.
        test::TempFolder root;
        for (const auto& [path, bytes] : c.files) {
            makeFile(root, path, bytes);
        }

        const std::vector<CatalogueItem> items = scanCatalogue(root.path());
        // This must stop the test on a difference, because the loop below indexes c.expected by
        // the number of items found.
        ASSERT_EQ(items.size(), c.expected.size());
        for (std::size_t i = 0; i < items.size(); ++i) {
            const ExpectedApp& expected = c.expected[i];
            EXPECT_EQ(items[i].entry, (AppEntry{expected.title, expected.key, root / expected.folder}));
            EXPECT_EQ(items[i].iconBytes, expected.icon);
        }
    }
}

TEST(ScanCatalogue, ARemovedProgramFileIsGoneFromTheNextScan) {
    test::TempFolder root;
    makeFile(root, "app\\a\\x.ryx");
    makeFile(root, "app\\a\\b\\y.ryx");
    makeFile(root, "app\\z.ryx");
    const auto keysOf = [](const std::vector<CatalogueItem>& items) {
        text::TextList keys;
        for (const CatalogueItem& item : items) {
            keys.push_back(item.entry.key);
        }
        return keys;
    };
    // Each folder holds one program file, so the order y, x, z follows from the nesting and not
    // from the system's listing.
    EXPECT_EQ(keysOf(scanCatalogue(root.path())), (text::TextList{"y", "x", "z"}));
    fs::remove(root.native() / "app/a/x.ryx");
    // The second scan has to read the disk again. Folder a still exists and still leads to y, but
    // x has left no item behind.
    EXPECT_EQ(keysOf(scanCatalogue(root.path())), (text::TextList{"y", "z"}));
}

} // namespace
} // namespace qiwu::platform
