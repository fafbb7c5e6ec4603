#include "common/os/FileSystem.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <filesystem>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace qiwu::os {
namespace {

namespace fs = std::filesystem;

// 中文目录 and 乗 in GBK and UTF-8; the second byte of 乗 (0x81 0x5C) is a backslash in GBK.
const std::string chineseGbk = "\xD6\xD0\xCE\xC4\xC4\xBF\xC2\xBC";
const std::string chineseUtf8 = "\xE4\xB8\xAD\xE6\x96\x87\xE7\x9B\xAE\xE5\xBD\x95";
const std::string backslashGbk = "\x81\x5C";
const std::string backslashUtf8 = "\xE4\xB9\x97";

const std::string elfStart = "\177ELF\2\1\1";

unsigned permissions(const fs::path& file) {
    struct stat status {};
    return ::stat(file.c_str(), &status) == 0 ? status.st_mode & 07777 : 0xFFFFFFFF;
}

std::set<std::string> nativeNames(const fs::path& folder) {
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// Sets the umask for one test and puts the old one back.
class UmaskScope {
public:
    explicit UmaskScope(mode_t mask) : m_old(umask(mask)) {}
    ~UmaskScope() { umask(m_old); }
    UmaskScope(const UmaskScope&) = delete;
    UmaskScope& operator=(const UmaskScope&) = delete;

private:
    mode_t m_old;
};

class FileSystemTest : public ::testing::Test {
protected:
    void TearDown() override { fs::current_path(m_savedFolder); }

    test::TempFolder m_temp;
    fs::path m_savedFolder = fs::current_path();
};

TEST(PathTest, MapsBetweenWindowsAndNativeForm) {
    struct Case {
        const char* name;
        std::string windows;
        std::string native;
    };
    const std::vector<Case> cases = {
        {"empty", "", ""},
        {"root", "\\", "/"},
        {"absolute", "\\home\\u\\notes.ryx", "/home/u/notes.ryx"},
        {"relative", "app\\notes", "app/notes"},
        {"chinese folder", "\\tmp\\" + chineseGbk + "\\a.ini", "/tmp/" + chineseUtf8 + "/a.ini"},
        {"second byte is a backslash", "\\x\\" + backslashGbk + "\\y", "/x/" + backslashUtf8 + "/y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(nativePath(c.windows), c.native);
        EXPECT_EQ(windowsPath(c.native), c.windows);
    }
}

TEST(PathTest, RejectsPathsWithoutTheOtherForm) {
    EXPECT_EQ(nativePath("\\x\\\xD6"), std::nullopt) << "cut GBK character";
    EXPECT_EQ(nativePath(std::string("\\x\0.ryx", 7)), std::nullopt) << "zero byte";
    EXPECT_EQ(windowsPath("/x/\xFF"), std::nullopt) << "not UTF-8";
    EXPECT_EQ(windowsPath("/x/\xF0\x9F\x98\x80"), std::nullopt) << "no GBK form";
}

TEST_F(FileSystemTest, WorksWithChineseNames) {
    const text::Text folder = m_temp / chineseGbk;
    const text::Text file = folder + "\\" + backslashGbk + ".txt";
    ASSERT_TRUE(createFolder(folder));
    EXPECT_TRUE(fs::is_directory(m_temp.native() / chineseUtf8));

    ASSERT_TRUE(writeFile(file, "data"));
    EXPECT_EQ(test::readNative(m_temp.native() / chineseUtf8 / (backslashUtf8 + ".txt")), "data");
    EXPECT_TRUE(fileExists(file));
    EXPECT_EQ(readFile(file), "data");
    EXPECT_EQ(listFolder(folder), (std::vector<FolderEntry>{{backslashGbk + ".txt", false}}));

    ASSERT_TRUE(setCurrentFolder(folder));
    EXPECT_EQ(fs::current_path(), m_temp.native() / chineseUtf8);
    EXPECT_EQ(currentFolder(), folder);
}

TEST_F(FileSystemTest, WriteSetsPermissions) {
    struct Case {
        const char* name;
        mode_t umask;
        std::optional<unsigned> existing;
        std::string content;
        unsigned expected;
    };
    const std::vector<Case> cases = {
        {"new file", 022, std::nullopt, "text", 0644},
        {"new file, strict umask", 077, std::nullopt, "text", 0600},
        {"new ELF program", 022, std::nullopt, elfStart, 0755},
        {"new script", 022, std::nullopt, "#!/bin/sh\necho\n", 0755},
        {"new script, strict umask", 077, std::nullopt, "#!/bin/sh\n", 0700},
        {"marker not at the start", 022, std::nullopt, " #!/bin/sh", 0644},
        {"existing file keeps its mode", 022, 0640, "text", 0640},
        {"existing program stays executable", 022, 0755, "text", 0755},
        {"existing ELF gains execute where read is", 022, 0604, elfStart, 0705},
        {"existing script gains execute where read is", 077, 0640, "#!/bin/sh\n", 0750},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const UmaskScope mask(c.umask);
        const fs::path native = m_temp.native() / "file";
        fs::remove(native);
        if (c.existing) {
            test::writeNative(native, "old content that is longer");
            ASSERT_EQ(chmod(native.c_str(), *c.existing), 0);
        }
        ASSERT_TRUE(writeFile(m_temp / "file", c.content));
        EXPECT_EQ(test::readNative(native), c.content);
        EXPECT_EQ(permissions(native), c.expected);
    }
    EXPECT_EQ(nativeNames(m_temp.native()), std::set<std::string>{"file"}) << "temporary files left";
}

TEST_F(FileSystemTest, WriteAndReadKeepEveryByte) {
    std::string big(3 * 1024 * 1024 + 7, '\0');
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>((i * 131) >> 3);
    for (const std::string& content : {std::string("a\0b\xFF\r\n", 6), std::string(), big}) {
        ASSERT_TRUE(writeFile(m_temp / "bytes", content));
        EXPECT_EQ(test::readNative(m_temp.native() / "bytes"), content);
        EXPECT_EQ(readFile(m_temp / "bytes"), content);
    }
}

TEST_F(FileSystemTest, FailedWritesLeaveNothingBehind) {
    ASSERT_TRUE(createFolder(m_temp / "folder"));
    ASSERT_TRUE(writeFile(m_temp / "kept", "kept"));

    EXPECT_FALSE(writeFile(m_temp / "missing\\file", "x")) << "missing folder";
    EXPECT_FALSE(writeFile(m_temp / "folder", "x")) << "a folder of that name";
    EXPECT_FALSE(writeFile(m_temp.path() + "\\", "x")) << "no file name";
    EXPECT_FALSE(writeFile(m_temp / "bad\xD6", "x")) << "not GBK";

    EXPECT_EQ(nativeNames(m_temp.native()), (std::set<std::string>{"folder", "kept"}));
    EXPECT_TRUE(fs::is_empty(m_temp.native() / "folder"));
    EXPECT_EQ(test::readNative(m_temp.native() / "kept"), "kept");
}

TEST_F(FileSystemTest, ReadGivesEmptyWhenThereIsNothingToRead) {
    ASSERT_TRUE(createFolder(m_temp / "folder"));
    EXPECT_EQ(readFile(m_temp / "missing"), "");
    EXPECT_EQ(readFile(m_temp / "folder"), "");
    EXPECT_EQ(readFile(""), "");
    EXPECT_EQ(readFile(m_temp / "bad\xD6"), "");
    ASSERT_EQ(mkfifo((m_temp.native() / "fifo").c_str(), 0600), 0);
    EXPECT_EQ(readFile(m_temp / "fifo"), "") << "a FIFO without writer must not hang the read";
}

// Files in /proc report a size of 0 but have content.
TEST(FileSystemReadTest, ReadsFilesThatReportNoSize) {
    EXPECT_NE(readFile("\\proc\\self\\status").find("Name:"), std::string::npos);
}

TEST_F(FileSystemTest, FileExistsForExactNamesOfFilesAndFolders) {
    ASSERT_TRUE(writeFile(m_temp / "notes.ryx", "x"));
    ASSERT_TRUE(createFolder(m_temp / "app"));
    struct Case {
        const char* name;
        text::Text path;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"file", m_temp / "notes.ryx", true},
        {"folder", m_temp / "app", true},
        {"folder with trailing backslash", m_temp / "app\\", true},
        {"other case", m_temp / "Notes.ryx", false},
        {"missing", m_temp / "notes.dat", false},
        {"empty", "", false},
        {"not GBK", m_temp / "\xD6", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fileExists(c.path), c.expected);
    }
}

TEST_F(FileSystemTest, CreateFolderMakesOneLevel) {
    ASSERT_TRUE(writeFile(m_temp / "file", "x"));
    EXPECT_TRUE(createFolder(m_temp / "new"));
    EXPECT_TRUE(fs::is_directory(m_temp.native() / "new"));
    EXPECT_TRUE(createFolder(m_temp / "new")) << "already there";
    EXPECT_FALSE(createFolder(m_temp / "file")) << "a file of that name";
    EXPECT_FALSE(createFolder(m_temp / "a\\b")) << "two levels";
    EXPECT_FALSE(fs::exists(m_temp.native() / "a"));
}

TEST_F(FileSystemTest, ListFolderFollowsTheSystemOrder) {
    for (const char* name : {"b.ryx", "a.dat", "zz", "m.gif"})
        ASSERT_TRUE(writeFile(m_temp / name, "x"));
    for (const char* name : {"app", "c"})
        ASSERT_TRUE(createFolder(m_temp / name));
    fs::create_directory_symlink(m_temp.native() / "app", m_temp.native() / "link");

    std::vector<FolderEntry> expected;
    DIR* stream = opendir(m_temp.native().c_str());
    ASSERT_NE(stream, nullptr);
    while (const dirent* entry = readdir(stream)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            expected.push_back(
                {name, fs::is_directory(m_temp.native() / name), fs::is_symlink(m_temp.native() / name)});
    }
    closedir(stream);

    EXPECT_EQ(listFolder(m_temp.path()), expected);
    EXPECT_EQ(listFolder(m_temp / "c"), std::vector<FolderEntry>{});
    EXPECT_EQ(listFolder(m_temp / "missing"), std::nullopt);
    EXPECT_EQ(listFolder(m_temp / "b.ryx"), std::nullopt);
}

TEST_F(FileSystemTest, KnowsTheProgramAndItsFolder) {
    const char* binDir = std::getenv("QIWU_TEST_BIN_DIR");
    ASSERT_NE(binDir, nullptr) << "run through ctest";
    const text::Text folder = windowsPath(fs::canonical(binDir).string()).value_or("?");

    EXPECT_EQ(programFolder(), folder);
    EXPECT_EQ(programFileName(), "FileSystemTest");
    EXPECT_EQ(programPath(), folder + "\\FileSystemTest");

    ASSERT_TRUE(setCurrentFolder(m_temp.path()));
    ASSERT_TRUE(enterProgramFolder());
    EXPECT_EQ(currentFolder(), folder);
}

TEST_F(FileSystemTest, CurrentFolderFailsQuietly) {
    EXPECT_FALSE(setCurrentFolder(m_temp / "missing"));
    EXPECT_FALSE(setCurrentFolder(""));

    ASSERT_TRUE(createFolder(m_temp / "gone"));
    ASSERT_TRUE(setCurrentFolder(m_temp / "gone"));
    fs::remove(m_temp.native() / "gone");
    EXPECT_EQ(currentFolder(), "") << "the folder was removed";
}

} // namespace
} // namespace qiwu::os
