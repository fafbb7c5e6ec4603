// The Windows file layer where Windows differs from POSIX: GBK names at the wide system calls,
// replacing files that others hold open or run, locks between processes, hard links.
#include "common/os/Encoding.h"
#include "common/os/FileFaults.h"
#include "common/os/FileSystem.h"

#include "tests/support/ChildProcess.h"
#include "tests/support/GbkText.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <set>

namespace qiwu::os {
namespace {

namespace fs = std::filesystem;

class FileSystemWin32Test : public ::testing::Test {
protected:
    // The names in the folder, as the system lists them (UTF-8).
    std::set<std::string> names() const {
        std::set<std::string> found;
        for (const fs::directory_entry& entry : fs::directory_iterator(m_temp.native())) {
            const std::u8string name = entry.path().filename().u8string();
            found.emplace(name.begin(), name.end());
        }
        return found;
    }
    std::size_t namesStartingWith(std::string_view prefix) const {
        std::size_t count = 0;
        for (const std::string& name : names()) {
            count += name.starts_with(prefix) ? 1 : 0;
        }
        return count;
    }

    test::TempFolder m_temp;
};

// 中文目录 holds 乗.ini, whose GBK form (0x81 0x5C) ends in a backslash byte: the path must be widened
// from GBK as a whole, never split at that byte.
TEST_F(FileSystemWin32Test, WorksWithChineseNames) {
    const text::Text folder = m_temp / test::gbk("中文目录");
    const text::Text file = folder + "\\" + test::gbk("乗.ini");
    ASSERT_TRUE(createFolder(folder));
    ASSERT_TRUE(writeFile(file, "[jb]\r\n"));
    EXPECT_TRUE(fileExists(file));
    EXPECT_EQ(readFile(file), "[jb]\r\n");
    EXPECT_EQ(fileSize(file), 6u);
    EXPECT_EQ(test::readNative(m_temp.native() / fs::path(u8"中文目录") / fs::path(u8"乗.ini")), "[jb]\r\n");
    EXPECT_EQ(listFolder(folder), (std::vector<FolderEntry>{{test::gbk("乗.ini"), false, false}}));
    EXPECT_EQ(nativePath(file), m_temp.native().string() + "\\" + "中文目录\\乗.ini");
    EXPECT_EQ(windowsPath(*nativePath(file)), file);
}

// A reader that holds the file open keeps what it opened; the name gets the new content at once.
// Windows renames over no file that is open, even one opened to share its removal: the layer renames
// the old file away first, and it stays in the folder under that name until the reader lets go.
TEST_F(FileSystemWin32Test, ReplacesAFileThatIsOpenForReading) {
    const text::Text file = m_temp / "notes.dat";
    ASSERT_TRUE(writeFile(file, "old"));
    {
        const std::optional<ReadableFile> reader = ReadableFile::open(file);
        ASSERT_TRUE(reader);
        ASSERT_TRUE(writeFile(file, "new content"));
        EXPECT_EQ(readFile(file), "new content");
        char buffer[16] = {};
        EXPECT_EQ(reader->readAt(0, buffer, sizeof buffer), 3u);
        EXPECT_EQ(std::string_view(buffer, 3), "old");
    }
    ASSERT_TRUE(writeFile(file, "newer")); // the next write in the folder cleans up
    EXPECT_EQ(names(), std::set<std::string>{"notes.dat"});
}

// Windows replaces no program file that runs; the layer renames it away, and removes it at a later
// cleanup of its folder once the program has ended.
TEST_F(FileSystemWin32Test, RenamesARunningProgramAwayAndRemovesItLater) {
    const fs::path program = m_temp.native() / "prog.exe";
    fs::copy_file(test::testProgram("hold_file"), program);
    {
        test::ChildProcess running(program.string(), {"run"});
        ASSERT_EQ(running.readLine(), "held");
        ASSERT_TRUE(writeFile(m_temp / "prog.exe", "new program"));
        EXPECT_EQ(readFile(m_temp / "prog.exe"), "new program");
        EXPECT_EQ(namesStartingWith(".qiwu-old-"), 1u) << "the running program's file, renamed away";
        // Removing a running program works the same way.
        ASSERT_TRUE(writeFile(m_temp / "prog.exe", "new program"));
        EXPECT_TRUE(running.running());
    }
    ASSERT_TRUE(writeFile(m_temp / "other.dat", "x")); // the next write in the folder cleans up
    EXPECT_EQ(names(), (std::set<std::string>{"other.dat", "prog.exe"}));
}

// A file that another program opened without sharing its removal can be neither replaced nor renamed:
// the write fails and leaves the file and the folder as they were.
TEST_F(FileSystemWin32Test, AWriteFailsCleanlyOverAFileHeldWithoutSharing) {
    const text::Text file = m_temp / "held.dat";
    ASSERT_TRUE(writeFile(file, "kept"));
    test::ChildProcess holder(test::testProgram("hold_file"), {"open", *nativePath(file)});
    ASSERT_EQ(holder.readLine(), "held");
    EXPECT_FALSE(writeFile(file, "lost"));
    EXPECT_FALSE(removeFile(file));
    EXPECT_EQ(readFile(file), "kept");
    EXPECT_EQ(names(), std::set<std::string>{"held.dat"});
}

TEST_F(FileSystemWin32Test, ALockHeldByAnotherProcessIsBusyUntilItEnds) {
    const text::Text file = m_temp / "up.lock";
    {
        test::ChildProcess holder(test::testProgram("hold_file"), {"lock", *nativePath(file)});
        ASSERT_EQ(holder.readLine(), "held");
        const FileLock::Attempt attempt = FileLock::acquire(file, FileLock::WhileHeld::GiveUp);
        EXPECT_FALSE(attempt.lock);
        EXPECT_TRUE(attempt.busy);
    } // the holder is killed: the system lets its lock go
    FileLock::Attempt mine = FileLock::acquire(file, FileLock::WhileHeld::Wait);
    ASSERT_TRUE(mine.lock);
    const FileLock::Attempt second = FileLock::acquire(file, FileLock::WhileHeld::GiveUp);
    EXPECT_TRUE(second.busy) << "a second handle of the same process is refused as well";
}

TEST_F(FileSystemWin32Test, HardLinksKeepTheContentWhenTheFirstNameIsReplaced) {
    ASSERT_TRUE(writeFile(m_temp / "a.dat", "first"));
    ASSERT_TRUE(linkFile(m_temp / "a.dat", m_temp / "b.dat"));
    ASSERT_TRUE(writeFile(m_temp / "a.dat", "second"));
    EXPECT_EQ(readFile(m_temp / "b.dat"), "first");
    ASSERT_TRUE(renameFile(m_temp / "b.dat", m_temp / "a.dat"));
    EXPECT_EQ(readFile(m_temp / "a.dat"), "first");
    EXPECT_TRUE(removeFile(m_temp / "a.dat"));
    EXPECT_TRUE(removeFile(m_temp / "a.dat")) << "no file of that name left";
    EXPECT_TRUE(names().empty());
}

// What an undo relies on: a file that is not there is removed, also when its folder is not there
// either; and a failure is told in GBK, as every text of the programs is, in the user's language.
TEST_F(FileSystemWin32Test, RemovesWhatIsNotThereAndTellsFailuresInGbk) {
    EXPECT_TRUE(removeFile(m_temp / "missing.dat"));
    EXPECT_TRUE(removeFile(m_temp / "missing\\deeper\\c.dat"));
    EXPECT_FALSE(renameFile(m_temp / "missing.dat", m_temp / "other.dat"));
    const std::string reason = lastErrorText();
    EXPECT_FALSE(reason.empty());
    EXPECT_TRUE(gbkToUtf8(reason).has_value()) << "not GBK: " << reason;
}

TEST_F(FileSystemWin32Test, StreamsAndReadsAtOffsets) {
    const text::Text file = m_temp / "part.bin";
    {
        std::optional<StreamFile> stream = StreamFile::open(file, StreamFile::Existing::Empty);
        ASSERT_TRUE(stream);
        ASSERT_TRUE(stream->write("0123"));
        ASSERT_TRUE(stream->finish());
    }
    std::optional<StreamFile> more = StreamFile::open(file, StreamFile::Existing::Keep);
    ASSERT_TRUE(more);
    EXPECT_EQ(more->size(), 4u);
    ASSERT_TRUE(more->write("456789"));
    ASSERT_TRUE(more->finish());

    const std::optional<ReadableFile> reader = ReadableFile::open(file);
    ASSERT_TRUE(reader);
    char buffer[4] = {};
    EXPECT_EQ(reader->readAt(6, buffer, sizeof buffer), 4u);
    EXPECT_EQ(std::string_view(buffer, 4), "6789");
    EXPECT_EQ(reader->readAt(10, buffer, sizeof buffer), 0u) << "at the end";
    EXPECT_EQ(reader->readAt(99, buffer, sizeof buffer), 0u) << "past the end";
    EXPECT_FALSE(ReadableFile::open(m_temp.path())) << "a folder";
    EXPECT_FALSE(ReadableFile::open(m_temp / "missing"));
}

// A full disk at the write fails it with the system's message and leaves no temporary file behind.
TEST_F(FileSystemWin32Test, AFailedWriteLeavesTheOldFileAndTellsWhy) {
    ASSERT_TRUE(writeFile(m_temp / "notes.dat", "old"));
    setFileStepHook([](FileStep step) { return step == FileStep::Write ? ENOSPC : 0; });
    EXPECT_FALSE(writeFile(m_temp / "notes.dat", "new"));
    const std::string why = lastErrorText();
    setFileStepHook(nullptr);
    EXPECT_FALSE(why.empty());
    EXPECT_EQ(readFile(m_temp / "notes.dat"), "old");
    EXPECT_EQ(names(), std::set<std::string>{"notes.dat"});
}

TEST_F(FileSystemWin32Test, StatusTellsFilesApartAndFollowsChanges) {
    const text::Text file = m_temp / "a.dat";
    ASSERT_TRUE(writeFile(file, "abc"));
    const std::optional<FileStatus> before = nativeFileStatus(*nativePath(file));
    ASSERT_TRUE(before);
    EXPECT_TRUE(before->regular);
    EXPECT_EQ(before->size, 3u);
    ASSERT_TRUE(writeFile(file, "abcd"));
    const std::optional<FileStatus> after = nativeFileStatus(*nativePath(file));
    ASSERT_TRUE(after);
    EXPECT_NE(after->inode, before->inode) << "a new file took the name";
    EXPECT_FALSE(nativeFileStatus(*nativePath(m_temp.path()))->regular);
    EXPECT_FALSE(nativeFileStatus(*nativePath(m_temp / "missing")));
}

TEST(ProgramPathWin32Test, KnowsTheProgramAndItsFolder) {
    EXPECT_EQ(programFileName(), "FileSystemWin32Test.exe");
    EXPECT_EQ(programFolder() + "\\" + programFileName(), programPath());
    ASSERT_TRUE(enterProgramFolder());
    EXPECT_EQ(currentFolder(), programFolder());
}

} // namespace
} // namespace qiwu::os
