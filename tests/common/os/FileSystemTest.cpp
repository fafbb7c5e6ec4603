/*
 * Checks file access that takes Windows-style GBK paths against a Linux file system, where the
 * same names are stored in UTF-8 with slashes. Most tests work in a temporary folder through two
 * routes: m_temp / name gives the path for the functions under test, and m_temp.native() gives the
 * real path, with which std::filesystem, stat and the test helpers set up or inspect the result
 * independently. The umask and the current folder belong to the whole process, so UmaskScope and
 * the fixture put them back after use. Two tests read QIWU_TEST_BIN_DIR from the environment, and
 * one of them also needs strace.
 */
#include "common/os/FileSystem.h"

#include "common/os/UniqueHandle.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qiwu::os {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// 中文目录 and 乗 in GBK and UTF-8; the second byte of 乗 (0x81 0x5C) is a backslash in GBK.
const std::string chineseGbk = "\xD6\xD0\xCE\xC4\xC4\xBF\xC2\xBC";
const std::string chineseUtf8 = "\xE4\xB8\xAD\xE6\x96\x87\xE7\x9B\xAE\xE5\xBD\x95";
const std::string backslashGbk = "\x81\x5C";
const std::string backslashUtf8 = "\xE4\xB9\x97";

// The first seven bytes of a 64-bit little-endian ELF file. That is enough for writeFile to treat
// the content as a program, though a file holding just this could not run.
const std::string elfStart = "\177ELF\2\1\1";

// Gives the twelve mode bits, set-id and sticky bits included, following links as stat does. When
// stat fails the result is 0xFFFFFFFF, which no value masked with 07777 can equal, so a missing
// file fails a comparison instead of passing as mode 0.
unsigned permissions(const fs::path& file) {
    struct stat status {};
    return ::stat(file.c_str(), &status) == 0 ? status.st_mode & 07777 : 0xFFFFFFFF;
}

// The names as stored on disk, in UTF-8. directory_iterator leaves out "." and ".." but not other
// names that start with a dot, so a forgotten temporary file shows up in a comparison with the
// expected set.
std::set<std::string> nativeNames(const fs::path& folder) {
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// Sets the umask for one test and puts the old one back.
class UmaskScope {
public:
    // umask() sets the new mask and returns the one before it in the same call, so the old value
    // can be had without a separate query.
    explicit UmaskScope(mode_t mask) : m_old(umask(mask)) {}
    ~UmaskScope() { umask(m_old); }
    // A copy would put the old mask back a second time, possibly in the middle of another scope.
    UmaskScope(const UmaskScope&) = delete;
    UmaskScope& operator=(const UmaskScope&) = delete;

private:
    mode_t m_old;
};

// Gives each test a fresh temporary folder and lets it change the current folder freely.
class FileSystemTest : public ::testing::Test {
protected:
    // Runs before the members are destroyed, so the process has already left the temporary folder
    // when m_temp goes. The saved path is absolute, so this works even after a test has removed
    // the folder it stood in.
    void TearDown() override { fs::current_path(m_savedFolder); }

    test::TempFolder m_temp;
    fs::path m_savedFolder = fs::current_path();
};

// PathTest uses plain TEST and so has a suite name of its own: googletest fails a suite that mixes
// TEST with TEST_F.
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
        // An optional equals a string just when it holds that string. The empty path must
        // therefore come back as an empty string, not as nullopt, in both directions.
        EXPECT_EQ(nativePath(c.windows), c.native);
        EXPECT_EQ(windowsPath(c.native), c.windows);
    }
}

TEST(PathTest, RejectsPathsWithoutTheOtherForm) {
    EXPECT_EQ(nativePath("\\x\\\xD6"), std::nullopt) << "cut GBK character";
    // The length is given because a conversion from the bare literal would stop at the zero byte.
    // A system call would stop there too and act on "/x/" instead of the path asked for.
    EXPECT_EQ(nativePath(std::string("\\x\0.ryx", 7)), std::nullopt) << "zero byte";
    EXPECT_EQ(windowsPath("/x/\xFF"), std::nullopt) << "not UTF-8";
    EXPECT_EQ(windowsPath("/x/\xF0\x9F\x98\x80"), std::nullopt) << "no GBK form";
}

TEST_F(FileSystemTest, WorksWithChineseNames) {
    const text::Text folder = m_temp / chineseGbk;
    // In GBK this name ends in the byte 0x5C just before ".txt". Code that splits paths byte by
    // byte would see one more separator here and look for a file ".txt" in a folder that does not
    // exist.
    const text::Text file = folder + "\\" + backslashGbk + ".txt";
    ASSERT_TRUE(createFolder(folder));
    EXPECT_TRUE(fs::is_directory(m_temp.native() / chineseUtf8));

    ASSERT_TRUE(writeFile(file, "data"));
    EXPECT_EQ(test::readNative(m_temp.native() / chineseUtf8 / (backslashUtf8 + ".txt")), "data");
    EXPECT_TRUE(fileExists(file));
    EXPECT_EQ(readFile(file), "data");
    EXPECT_EQ(listFolder(folder), (std::vector<FolderEntry>{{backslashGbk + ".txt", false}}));

    ASSERT_TRUE(setCurrentFolder(folder));
    // Each result is looked at from both sides: the native call must see the UTF-8 name, and
    // currentFolder() must turn it back into the same GBK path.
    EXPECT_EQ(fs::current_path(), m_temp.native() / chineseUtf8);
    EXPECT_EQ(currentFolder(), folder);
}

// New files get 0666, or 0777 for an ELF or "#!" start, less the umask: 0777 with umask 077 gives
// 0700. An existing file keeps its mode whatever the umask, and a program gains execute where read
// is set: 0604 becomes 0705, since owner and others can read and the group cannot.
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
        // Each case starts without the file, so the mode left by the case before cannot count as
        // an existing one. remove() just returns false when there is nothing to remove.
        fs::remove(native);
        if (c.existing) {
            // Longer than the content of any case, so an overwrite that did not drop the old tail
            // would show in the comparison below.
            test::writeNative(native, "old content that is longer");
            // chmod ignores the umask, unlike the creation of the file, so the starting mode is
            // exactly the one in the table.
            ASSERT_EQ(chmod(native.c_str(), *c.existing), 0);
        }
        ASSERT_TRUE(writeFile(m_temp / "file", c.content));
        EXPECT_EQ(test::readNative(native), c.content);
        EXPECT_EQ(permissions(native), c.expected);
    }
    EXPECT_EQ(nativeNames(m_temp.native()), std::set<std::string>{"file"}) << "temporary files left";
}

TEST_F(FileSystemTest, WriteAndReadKeepEveryByte) {
    // Three megabytes and seven bytes: large enough to need more than a small buffer, and not a
    // whole number of blocks, so the last piece is a short one.
    std::string big(3 * 1024 * 1024 + 7, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) {
        // Walks through all 256 byte values, zero included: the first ones are 0, 16 and 32, from
        // 0, 131 and 262 shifted right by 3.
        big[i] = static_cast<char>((i * 131) >> 3);
    }
    for (const std::string& content : {std::string("a\0b\xFF\r\n", 6), std::string(), big}) {
        ASSERT_TRUE(writeFile(m_temp / "bytes", content));
        EXPECT_EQ(test::readNative(m_temp.native() / "bytes"), content);
        EXPECT_EQ(readFile(m_temp / "bytes"), content);
    }
}

// Each write fails for a different reason, and the listing afterwards covers the whole folder,
// hidden names too, so a temporary file left by a failure is noticed.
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

// What a writer that was killed leaves behind goes with the next write in that folder, once no write
// can still be working on it; nothing that is not such a file is touched.
TEST_F(FileSystemTest, WriteRemovesStaleTemporaryFilesOfOurs) {
    const fs::path root = m_temp.native();
    // Sets the access and modification times back by the given number of seconds. It must come
    // after the file is written, since writing sets the time to now. An ASSERT in here ends just
    // the lambda, not the test.
    const auto age = [&](const std::string& name, std::chrono::seconds seconds) {
        const timespec then{time(nullptr) - seconds.count(), 0};
        const timespec times[2] = {then, then};
        // With AT_SYMLINK_NOFOLLOW the link made below is aged itself; otherwise the call would
        // change other.tmp, the file it points to.
        ASSERT_EQ(utimensat(AT_FDCWD, (root / name).c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << name;
    };
    struct Case {
        const char* name;
        std::string file;
        std::chrono::seconds age;
        bool locked; // by a writer still at work, as while it syncs a large file
        bool removed;
    };
    const std::vector<Case> files = {
        {"ours, two minutes old", ".qiwu-write-0123456789abcdef.tmp", 120s, false, true},
        {"ours, an hour old", ".qiwu-write-fedcba9876543210.tmp", 3600s, false, true},
        {"ours, being written", ".qiwu-write-00000000000000aa.tmp", 5s, false, false},
        {"ours, two minutes old, locked", ".qiwu-write-00000000000000dd.tmp", 120s, true, false},
        {"another program's", "other.tmp", 120s, false, false},
        {"our prefix, other digits", ".qiwu-write-notours.tmp", 120s, false, false},
        {"our prefix, upper-case digits", ".qiwu-write-0123456789ABCDEF.tmp", 120s, false, false},
        {"our name with more after it", ".qiwu-write-0123456789abcdef.tmp.keep", 120s, false, false},
    };
    std::vector<int> lockedFiles;
    for (const Case& c : files) {
        test::writeNative(root / c.file, "left over");
        age(c.file, c.age);
        if (c.locked) {
            // The descriptor stays open until the checks are done, because closing it would drop
            // the lock. flock locks belong to the open file, so writeFile, which opens the file
            // anew, meets the lock even though it runs in the same process.
            lockedFiles.push_back(open((root / c.file).c_str(), O_RDONLY | O_CLOEXEC));
            ASSERT_EQ(flock(lockedFiles.back(), LOCK_EX), 0) << c.name;
        }
    }
    // Name and age of this folder and of the link below both fit a stale temporary file, so it is
    // their type alone that must keep them.
    fs::create_directory(root / ".qiwu-write-00000000000000bb.tmp");
    age(".qiwu-write-00000000000000bb.tmp", 120s);
    fs::create_symlink("other.tmp", root / ".qiwu-write-00000000000000cc.tmp");
    age(".qiwu-write-00000000000000cc.tmp", 120s);

    // The one write that triggers the cleanup. The ages in the table put the limit somewhere
    // between 5 and 120 seconds without fixing it further.
    ASSERT_TRUE(writeFile(m_temp / "file", "content"));
    for (const Case& c : files) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fs::exists(root / c.file), !c.removed);
    }
    EXPECT_TRUE(fs::is_directory(root / ".qiwu-write-00000000000000bb.tmp")) << "a folder";
    EXPECT_TRUE(fs::is_symlink(root / ".qiwu-write-00000000000000cc.tmp")) << "a link";
    for (const int fd : lockedFiles) {
        close(fd);
    }
}

// The order of the system calls is the whole point here, so the test watches them: a writer started
// under strace replaces one file.
TEST_F(FileSystemTest, WriteIsPrivateUntilDoneAndSurvivesAPowerCut) {
    const std::string strace = "/usr/bin/strace";
    ASSERT_EQ(access(strace.c_str(), X_OK), 0) << "strace is needed to watch the system calls";
    const char* binDir = std::getenv("QIWU_TEST_BIN_DIR");
    ASSERT_NE(binDir, nullptr) << "run through ctest";
    const fs::path log = m_temp.native() / "calls.log";
    test::writeNative(m_temp.native() / "file", "old");
    // Sets the mode exactly, whatever umask the test was started with, since the fchmod expected
    // below must carry over 0644.
    ASSERT_EQ(chmod((m_temp.native() / "file").c_str(), 0644), 0);
    // The leak checker of a sanitizer build cannot run under ptrace and would fail the writer.
    test::ChildProcess writer(strace, {"-f", "-o", log.string(), "-E", "ASAN_OPTIONS=detect_leaks=0", "-e",
                                       "trace=openat,fchmod,fsync,fdatasync,rename,renameat,renameat2",
                                       std::string(binDir) + "/write_one_file", m_temp / "file", "new"});
    ASSERT_TRUE(writer.started());
    // strace ends with the exit status of the program it ran, so 0 here means that the writer
    // succeeded too.
    ASSERT_EQ(writer.waitForExit(), 0);
    EXPECT_EQ(test::readNative(m_temp.native() / "file"), "new");
    EXPECT_EQ(permissions(m_temp.native() / "file"), 0644u);

    // The calls on the temporary file and the folder, in order, each descriptor named by what it was
    // opened for.
    std::vector<std::string> calls;
    // Maps a descriptor number to its short name. A number used again by a later open in the
    // folder gets the new name in place of the old one.
    std::map<std::string, std::string> descriptors;
    // Groups: 1 the path, 2 the flags, 4 the mode if there is one, 5 the descriptor. A failed open
    // returns -1, which the digits at the end do not match, so it is passed over.
    const std::regex open(R"re(openat\(AT_FDCWD, "([^"]*)", ([A-Z_|]+)(, (0[0-7]+))?\)\s+= (\d+))re");
    const std::regex onDescriptor(R"re((fchmod|fsync|fdatasync)\((\d+)(, (0[0-7]+))?\)\s+= 0)re");
    // Skips whatever stands before each quoted path, so one pattern fits rename with two arguments
    // and renameat with folder descriptors between them. Groups 2 and 3 are the old and the new
    // path.
    const std::regex rename(R"re(rename(at2?)?\([^"]*"([^"]*)"[^"]*"([^"]*)".*\)\s+= 0)re");
    const std::string folder = m_temp.native().string();
    // The digits in a temporary name are not known beforehand, so the name is replaced by a fixed
    // word that can be compared.
    const auto shortName = [&](const std::string& path) {
        if (path == folder) {
            return std::string("folder");
        }
        return path.find("/.qiwu-write-") != std::string::npos ? std::string("temporary") : path;
    };
    std::istringstream lines(test::readNative(log));
    std::smatch match;
    for (std::string line; std::getline(lines, line);) {
        // Opens outside the temporary folder, such as those of shared libraries, are left out, and
        // the descriptor pattern then ignores calls on numbers that were not recorded.
        if (std::regex_search(line, match, open) && match[1].str().starts_with(folder)) {
            descriptors[match[5]] = shortName(match[1]);
            if (descriptors[match[5]] == "temporary") {
                calls.push_back("open temporary " + match[2].str() + " " + match[4].str());
            }
        } else if (std::regex_search(line, match, onDescriptor) && descriptors.contains(match[2])) {
            calls.push_back(match[1].str() + " " + descriptors[match[2]] + " " + match[4].str());
        } else if (std::regex_search(line, match, rename)) {
            calls.push_back("rename " + shortName(match[2]) + " " + shortName(match[3]));
        }
    }
    const std::string target = (m_temp.native() / "file").string();
    // The temporary file starts as 0600, so nobody else can read it while it is incomplete, and
    // O_EXCL refuses a name already taken. Its data must reach the disk before the rename, or a
    // power cut could leave the name on an incomplete file; the folder is synced last so that the
    // rename itself lasts. The fsync entries end in a space because their mode group is empty.
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "open temporary O_WRONLY|O_CREAT|O_EXCL|O_CLOEXEC 0600",
                         "fchmod temporary 0644",
                         "fsync temporary ",
                         "rename temporary " + target,
                         "fsync folder ",
                     }));
}

TEST_F(FileSystemTest, ReadGivesEmptyWhenThereIsNothingToRead) {
    ASSERT_TRUE(createFolder(m_temp / "folder"));
    // A missing file, a folder, an empty path and a path that is not GBK all give the same empty
    // result, so a caller cannot tell them from an empty file.
    EXPECT_EQ(readFile(m_temp / "missing"), "");
    EXPECT_EQ(readFile(m_temp / "folder"), "");
    EXPECT_EQ(readFile(""), "");
    EXPECT_EQ(readFile(m_temp / "bad\xD6"), "");
    // A plain blocking open of a FIFO for reading waits until someone opens it for writing. A
    // reader that did so would stop this test from ending rather than fail it.
    ASSERT_EQ(mkfifo((m_temp.native() / "fifo").c_str(), 0600), 0);
    EXPECT_EQ(readFile(m_temp / "fifo"), "") << "a FIFO without writer must not hang the read";
}

// nullopt means the file has more bytes than allowed, while a missing file gives an empty value as
// in readFile. Four bytes pass with a limit of 4 and are refused with 3.
TEST_F(FileSystemTest, ReadAtMostStopsOneBytePastTheLimit) {
    test::writeNative(m_temp.native() / "four", "four");
    // A terabyte that takes no disk space: reading it whole could never work.
    const fs::path huge = m_temp.native() / "huge";
    test::writeNative(huge, "");
    // Grows the empty file to 2 to the power of 40 bytes as a hole, so it has the size but hardly
    // any blocks.
    fs::resize_file(huge, std::uintmax_t{1} << 40);
    struct Case {
        const char* name;
        text::Text path;
        std::size_t limit;
        std::optional<text::Bytes> expected;
    };
    const std::vector<Case> cases = {
        {"at the limit", m_temp / "four", 4, "four"},
        {"below the limit", m_temp / "four", 5, "four"},
        {"one byte over", m_temp / "four", 3, std::nullopt},
        {"nothing allowed", m_temp / "four", 0, std::nullopt},
        {"huge file", m_temp / "huge", 64 * 1024, std::nullopt},
        {"missing file", m_temp / "missing", 4, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readFileAtMost(c.path, c.limit), c.expected);
    }
    // value_or turns nullopt into an empty text, so both a refusal and an empty read fail the
    // search for "Name:".
    EXPECT_NE(readFileAtMost("\\proc\\self\\status", 1 << 20).value_or("").find("Name:"), std::string::npos)
        << "a file that reports no size";
}

// Files in /proc report a size of 0 but have content.
TEST(FileSystemReadTest, ReadsFilesThatReportNoSize) {
    // A reader that trusted the size from stat would stop at once; the content appears just when
    // it reads on to the end of the file.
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
        {"missing", m_temp / "notes.dat", false},
        {"empty", "", false},
        {"not GBK", m_temp / "\xD6", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fileExists(c.path), c.expected);
    }
}

// Trees made on a system whose names ignore letter case: whatever case a name was written in, it
// finds the existing file, ASCII letters only, and the choice among several does not change.
TEST_F(FileSystemTest, NamesIgnoreAsciiLetterCaseWhereTheWrittenFormIsMissing) {
    const fs::path root = m_temp.native();
    fs::create_directories(root / "app" / "Notes");
    fs::create_directories(root / "twins");
    fs::create_directories(root / "exact");
    // The files hold different texts, so the content read tells which of them was chosen.
    test::writeNative(root / "notes.DAT", "notes");
    test::writeNative(root / "app" / "Notes" / "X.GIF", "icon");
    test::writeNative(root / "twins" / "notes.dat", "lower");
    test::writeNative(root / "twins" / "NOTES.dat", "upper");
    test::writeNative(root / "twins" / "Notes.dat", "mixed");
    test::writeNative(root / "exact" / "Notes.dat", "other case");
    test::writeNative(root / "exact" / "notes.dat", "as written");
    test::writeNative(root / (chineseUtf8 + "A.txt"), "chinese");
    // Lowering the case byte by byte would turn 0x81 0x41 into 0x81 0x61, which is a different
    // character, and the case below that asks for 0x81 0x61 would wrongly find this file.
    test::writeNative(root / "\xE4\xB8\x84", "U+4E04"); // GBK 0x81 0x41: its second byte is "A"

    struct Case {
        const char* name;
        text::Text path;     // inside the temporary folder
        std::string content; // empty: nothing is found
    };
    const std::vector<Case> cases = {
        {"file name", "Notes.dat", "notes"},
        {"folder names", "APP\\notes\\x.gif", "icon"},
        {"several match: the first in byte order", "twins\\NoTeS.dat", "upper"},
        {"an exact match wins", "exact\\notes.dat", "as written"},
        {"letters after a double-byte character", chineseGbk + "a.TXT", "chinese"},
        {"second byte of a double-byte character is no letter", "\x81\x61", ""},
        {"no name in any case", "notes.txt", ""},
        {"below a missing folder", "missing\\notes.dat", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const text::Text path = m_temp / c.path;
        EXPECT_EQ(readFile(path), c.content);
        // An empty content stands for "not found" here, which works because each file made above
        // has some content.
        EXPECT_EQ(fileExists(path), !c.content.empty());
    }
    // Folder names are matched in the same way, while the listing gives the names as they are
    // stored, not as they were asked for.
    EXPECT_EQ(listFolder(m_temp / "App\\NOTES"), (std::vector<FolderEntry>{{"X.GIF", false}}));
}

TEST_F(FileSystemTest, WritesReplaceANameInAnotherLetterCase) {
    const fs::path root = m_temp.native();
    fs::create_directories(root / "app" / "notes");
    test::writeNative(root / "app" / "notes" / "Notes.DAT", "old");

    ASSERT_TRUE(writeFile(m_temp / "App\\Notes\\notes.dat", "new"));
    // The set has one name, so the write went into the existing file under its old spelling and
    // made no second file beside it.
    EXPECT_EQ(nativeNames(root / "app" / "notes"), std::set<std::string>{"Notes.DAT"});
    EXPECT_EQ(test::readNative(root / "app" / "notes" / "Notes.DAT"), "new");

    // Succeeds because "app" already counts as the folder asked for; the check below shows that no
    // "APP" was added.
    EXPECT_TRUE(createFolder(m_temp / "APP"));
    EXPECT_EQ(nativeNames(root), std::set<std::string>{"app"});
    ASSERT_TRUE(writeFile(m_temp / "APP\\New.dat", "created"));
    EXPECT_EQ(test::readNative(root / "app" / "New.dat"), "created") << "a new name keeps its case";
}

TEST_F(FileSystemTest, CreateFolderMakesOneLevel) {
    ASSERT_TRUE(writeFile(m_temp / "file", "x"));
    EXPECT_TRUE(createFolder(m_temp / "new"));
    EXPECT_TRUE(fs::is_directory(m_temp.native() / "new"));
    EXPECT_TRUE(createFolder(m_temp / "new")) << "already there";
    EXPECT_FALSE(createFolder(m_temp / "file")) << "a file of that name";
    EXPECT_FALSE(createFolder(m_temp / "a\\b")) << "two levels";
    // The failed call must not leave the upper level behind.
    EXPECT_FALSE(fs::exists(m_temp.native() / "a"));
}

// Entries come in the order readdir gives them, unsorted, so the expected list is read from the
// folder itself after the last change to it.
TEST_F(FileSystemTest, ListFolderFollowsTheSystemOrder) {
    for (const char* name : {"b.ryx", "a.dat", "zz", "m.gif"}) {
        ASSERT_TRUE(writeFile(m_temp / name, "x"));
    }
    for (const char* name : {"app", "c"}) {
        ASSERT_TRUE(createFolder(m_temp / name));
    }
    fs::create_directory_symlink(m_temp.native() / "app", m_temp.native() / "link");

    std::vector<FolderEntry> expected;
    const std::unique_ptr<DIR, ReleasedBy<closedir>> stream(opendir(m_temp.native().c_str()));
    ASSERT_NE(stream, nullptr);
    while (const dirent* entry = readdir(stream.get())) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            // is_directory follows the link, so "link" is expected as both a folder and a link.
            // The other names are ASCII, the same in GBK and UTF-8, and need no conversion.
            expected.push_back(
                {name, fs::is_directory(m_temp.native() / name), fs::is_symlink(m_temp.native() / name)});
        }
    }

    EXPECT_EQ(listFolder(m_temp.path()), expected);
    // An empty folder gives an empty list, whereas a missing folder or a plain file gives nullopt.
    EXPECT_EQ(listFolder(m_temp / "c"), std::vector<FolderEntry>{});
    EXPECT_EQ(listFolder(m_temp / "missing"), std::nullopt);
    EXPECT_EQ(listFolder(m_temp / "b.ryx"), std::nullopt);
}

TEST_F(FileSystemTest, KnowsTheProgramAndItsFolder) {
    const char* binDir = std::getenv("QIWU_TEST_BIN_DIR");
    ASSERT_NE(binDir, nullptr) << "run through ctest";
    // canonical() resolves links, so the comparison holds even if the variable reaches the folder
    // through one. Should the conversion fail, "?" makes the test fail, as no absolute path equals
    // it.
    const text::Text folder = windowsPath(fs::canonical(binDir).string()).value_or("?");

    EXPECT_EQ(programFolder(), folder);
    EXPECT_EQ(programFileName(), "FileSystemTest");
    EXPECT_EQ(programPath(), folder + "\\FileSystemTest");

    // Leaves for another folder first; if the test had been started in the program's folder,
    // enterProgramFolder could do nothing and still pass.
    ASSERT_TRUE(setCurrentFolder(m_temp.path()));
    ASSERT_TRUE(enterProgramFolder());
    EXPECT_EQ(currentFolder(), folder);
}

TEST_F(FileSystemTest, CurrentFolderFailsQuietly) {
    EXPECT_FALSE(setCurrentFolder(m_temp / "missing"));
    EXPECT_FALSE(setCurrentFolder(""));

    ASSERT_TRUE(createFolder(m_temp / "gone"));
    ASSERT_TRUE(setCurrentFolder(m_temp / "gone"));
    // Linux lets a process remove its own current folder. Asking for its path then fails, and
    // currentFolder() must report that as an empty text.
    fs::remove(m_temp.native() / "gone");
    EXPECT_EQ(currentFolder(), "") << "the folder was removed";
}

} // namespace
} // namespace qiwu::os
