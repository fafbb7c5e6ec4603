// Folders and whole files. Paths are Windows-form GBK texts ("\home\u\app\notes.ryx"); they are mapped
// to native paths only at the system call, and what the system reports is mapped back.
#pragma once

#include "common/os/UniqueHandle.h"
#include "common/text/TextOps.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qiwu::os {

// The native UTF-8 path of a Windows-form path ("\" to "/", GBK to UTF-8); nullopt for a path that
// is not valid GBK. Names ignore ASCII letter case where the written form does not exist, as on the
// system the maker's files come from: a component that does not exist as written becomes the existing
// name in its folder that differs only in ASCII letter case (the first in byte order when several do),
// so "Notes.DAT" names an existing "notes.dat" and a write replaces it.
std::optional<std::string> nativePath(std::string_view windowsPath);
// The Windows-form GBK path of a native one; nullopt when a name has no GBK form.
std::optional<text::Text> windowsPath(std::string_view nativePath);

// The current folder, empty when it cannot be read.
text::Text currentFolder();
bool setCurrentFolder(std::string_view folder);
// The running program's full path, its folder and its file name (empty when unknown).
text::Text programPath();
text::Text programFolder();
text::Text programFileName();
// Makes the program's own folder the current folder, as every start of our programs does first.
bool enterProgramFolder();

// True when a file or folder of exactly that name exists.
bool fileExists(std::string_view path);
// The whole content of a regular file; empty when the file cannot be read or is no regular file.
text::Bytes readFile(std::string_view path);
// As readFile for a file that must be small: nullopt when it holds more than maxBytes, found without
// reading more than one byte past them.
std::optional<text::Bytes> readFileAtMost(std::string_view path, std::size_t maxBytes);
// Replaces the file as a whole: the bytes go to a private temporary file in the same folder, which is
// synced, given its final permissions and renamed over the old one, and the folder is synced, so that
// neither a crash, a kill nor a power cut leaves a half-written file or brings the old one back. A
// temporary file that a killed writer left in the folder is removed once it is a minute old. An
// existing file's permissions are kept, a new file gets those the umask allows; content that is an ELF
// executable or starts with "#!" gets execute permission, so that downloaded programs run.
bool writeFile(std::string_view path, std::string_view bytes);
// Creates one folder; true when it exists afterwards.
bool createFolder(std::string_view path);
// Removes an empty folder; true when it is gone afterwards.
bool removeFolder(std::string_view path);

// A file written piece by piece in place, as a download streams in: unlike writeFile it may hold half
// a content, so it belongs in a staging folder until its content has been checked.
class StreamFile {
public:
    // What opening a file that exists does with its content.
    enum class Existing { Empty, Keep };
    // Opens path for writing, creating it private (0600) when missing. With Existing::Keep, writes go on
    // after what the file holds; otherwise it is emptied. Nothing when it cannot be opened.
    static std::optional<StreamFile> open(std::string_view path, Existing existing);

    // The bytes the file holds.
    std::uint64_t size() const { return m_size; }
    bool write(std::string_view bytes);
    // Empties the file, to write it afresh.
    bool truncate();
    // Syncs the content and closes the file, giving it the mode a new file gets from the umask, with
    // execute permission for program content (an ELF executable or a "#!" script).
    bool finish();

private:
    StreamFile(UniqueFd file, std::uint64_t size)
        : m_file(std::move(file)), m_size(size), m_writtenBack(size) {}
    UniqueFd m_file;
    std::uint64_t m_size;
    std::uint64_t m_writtenBack;
};

// A regular file read at any offset, also while another handle writes it.
class ReadableFile {
public:
    // Nothing when the path names no regular file or it cannot be opened.
    static std::optional<ReadableFile> open(std::string_view path);

    // Reads up to size bytes from offset into buffer: the count read, 0 past the end, nothing when the
    // read fails.
    std::optional<std::size_t> readAt(std::uint64_t offset, char* buffer, std::size_t size) const;

private:
    explicit ReadableFile(UniqueFd file) : m_file(std::move(file)) {}
    UniqueFd m_file;
};

// An exclusive lock on a file that only its holders use, held until the lock is destroyed or the
// holder ends, killed or not. Programs started while it is held do not inherit it.
class FileLock {
public:
    struct Attempt;
    // What acquiring does while another holds the lock.
    enum class WhileHeld { Wait, GiveUp };
    // Locks the file at path, creating it when missing. WhileHeld::Wait waits for another holder to
    // let go; GiveUp finds it busy while another holds it.
    static Attempt acquire(std::string_view path, WhileHeld whileHeld);

private:
    explicit FileLock(UniqueFd file) : m_file(std::move(file)) {}
    UniqueFd m_file;
};

struct FileLock::Attempt {
    std::optional<FileLock> lock;
    // No lock because another holds it; otherwise the file could not be opened or locked.
    bool busy = false;
};

// An exclusive lock on the folder that holds the file at path, held until the lock is destroyed or the
// holder ends, killed or not. Whoever reads, changes and replaces a file that several programs share
// (the profile files, the records beside the programs) holds it meanwhile, so that no change is lost to
// another made at the same moment. It sits on the folder, not the file: each write renames a new file
// over the old one, and a lock on the file would stay with the old one. Programs started while it is
// held do not inherit it. Nothing when the folder cannot be locked: some network file systems refuse
// an exclusive lock on a folder, which can only be opened for reading.
//
// What holds it is the system's own: the folder's descriptor under flock on POSIX; on Windows, which
// locks no folder, a mutex of the session named after the folder's full path, which the thread that
// took it must destroy.
class FolderLock {
public:
    static std::optional<FolderLock> ofFile(std::string_view path);

    ~FolderLock();
    FolderLock(FolderLock&& other) noexcept;
    FolderLock& operator=(FolderLock&& other) noexcept;

private:
    struct Hold;
    explicit FolderLock(std::unique_ptr<Hold> hold);
    std::unique_ptr<Hold> m_hold;
};

// Renames a file, replacing a file of the new name atomically. Not synced: see syncFolder.
bool renameFile(std::string_view from, std::string_view to);
// Gives an existing file a second name, so that it outlives a rename over its first one.
bool linkFile(std::string_view existing, std::string_view newName);
// Removes a file; true when no file of that name is left.
bool removeFile(std::string_view path);
// Makes the renames and removals in a folder durable.
bool syncFolder(std::string_view folder);
// The size of a regular file; nothing when there is none.
std::optional<std::uint64_t> fileSize(std::string_view path);
// What the system keeps of a file beside its content: enough to tell that the content may have
// changed without reading it.
struct FileStatus {
    bool regular = false;
    std::uint64_t size = 0;
    // Nanoseconds since the epoch. The change time follows every change of content or status, and no
    // program can set it back, unlike the modification time.
    std::int64_t modifiedNs = 0;
    std::int64_t changedNs = 0;
    std::uint64_t inode = 0;
    std::uint64_t device = 0;
    friend bool operator==(const FileStatus&, const FileStatus&) = default;
};
// The status of what a native path names, links followed; nothing when nothing is there.
std::optional<FileStatus> nativeFileStatus(const std::string& nativePath);
// The system's coarse wall clock in nanoseconds since the epoch: the clock that file times are taken
// from, which moves in ticks of a few milliseconds.
std::int64_t coarseClockNs();

struct ContentRead {
    // The file as it was when it was opened and once the last piece had been read.
    FileStatus before;
    FileStatus after;
};
// Reads the whole content of the regular file at a native path into piece, one piece after the other,
// and hands each to take, which returns false to stop. Nothing when nothing is there, it is no regular
// file (a FIFO is never waited on), a read fails or take stopped.
std::optional<ContentRead> readNativeContent(const std::string& nativePath, std::span<char> piece,
                                             const std::function<bool(std::string_view)>& take);

// What the last failed call of this thread into the functions above ran into ("No space left on
// device").
std::string lastErrorText();
// True when that call failed because another program holds the file open in a way that forbids it
// (Windows: a sharing or lock violation; POSIX: a busy file).
bool lastErrorIsBusy();

struct FolderEntry {
    text::Text name;
    bool isFolder = false; // a folder, or a link to one
    bool isLink = false;   // a symbolic link: walks of a tree must not follow it, or a loop never ends
    friend bool operator==(const FolderEntry&, const FolderEntry&) = default;
};
// The entries of a folder in the order the system lists them, without "." and ".."; nullopt when the
// folder cannot be listed. A name that has no GBK form is left out, as no path could name it; a link
// to a folder counts as a folder.
std::optional<std::vector<FolderEntry>> listFolder(std::string_view folder);

} // namespace qiwu::os
