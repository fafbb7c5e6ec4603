#include "common/os/FileSystem.h"

#include "common/os/Encoding.h"
#include "common/os/FileFaults.h"
#include "common/os/PosixModes.h"
#include "common/os/UniqueHandle.h"
#include "common/text/HexDigits.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace qiwu::os {

namespace {

// Owns one open folder listing.
using FolderStream = std::unique_ptr<DIR, ReleasedBy<closedir>>;

// The folder part and the name part of a native path, split at the last "/". Splitting happens on the
// native UTF-8 form because there a "/" byte is always a separator, whereas in GBK the second byte of
// a character may be a backslash.
struct NativeParts {
    std::string folder;
    std::string name;
};

NativeParts splitNative(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return {".", path};
    }
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

bool existsAsWritten(const std::string& nativePath) {
    struct stat status {};
    return ::lstat(nativePath.c_str(), &status) == 0;
}

bool equalIgnoringAsciiCase(std::string_view a, std::string_view b) {
    // Byte by byte: in UTF-8 every byte of a multi-byte character is 0x80 or more, so only ASCII
    // letters fold.
    const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return fold(x) == fold(y); });
}

// The name in folder that differs from name only in ASCII letter case; of several, the first in byte
// order, so that the same file is chosen every time. Empty when there is none.
std::string nameInOtherCase(const std::string& folder, std::string_view name) {
    const FolderStream stream(opendir(folder.empty() ? "." : folder.c_str()));
    if (stream.get() == nullptr) {
        return {};
    }
    std::string found;
    while (const dirent* entry = readdir(stream.get())) {
        const std::string_view candidate = entry->d_name;
        if (equalIgnoringAsciiCase(candidate, name) && (found.empty() || candidate < found)) {
            found = candidate;
        }
    }
    return found;
}

// Files written on a system whose names ignore letter case keep whatever case their maker typed, and
// manifests and the catalogue name them in another ("Notes.DAT" against "notes.dat"). Each component
// that does not exist as written takes the existing name in its folder that differs only in ASCII
// letter case, so that a read finds the file and a write replaces it instead of adding a twin. Folders
// are listed only for a path that does not exist as written.
std::string resolveLetterCase(std::string path) {
    if (path.empty() || existsAsWritten(path)) {
        return path;
    }
    std::string resolved;
    std::size_t start = 0;
    if (path.front() == '/') {
        resolved = "/";
        start = 1;
    }
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view name = std::string_view(path).substr(start, end - start);
        const std::string folder = resolved;
        if (!resolved.empty() && !resolved.ends_with('/')) {
            resolved += '/';
        }
        resolved += name;
        if (!name.empty() && name != "." && name != ".." && !existsAsWritten(resolved)) {
            const std::string existing = nameInOtherCase(folder, name);
            if (existing.empty()) {
                return resolved + path.substr(end); // nothing further down can exist
            }
            resolved.replace(resolved.size() - name.size(), name.size(), existing);
        }
        start = end + 1;
    }
    return resolved;
}

// The native path of the running program; empty when the system does not tell.
std::string nativeProgramPath() {
    std::string buffer(256, '\0');
    while (true) {
        const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) {
            return {};
        }
        if (static_cast<std::size_t>(length) < buffer.size()) {
            buffer.resize(static_cast<std::size_t>(length));
            return buffer;
        }
        buffer.resize(buffer.size() * 2); // readlink cuts silently when the buffer is full
    }
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // Linux writes at most about 2 GB per call; smaller pieces keep every call well inside that.
        const std::size_t piece = std::min<std::size_t>(bytes.size(), std::size_t{1} << 30);
        if (fileStepFault(FileStep::Write) != 0) {
            return false;
        }
        const ssize_t written = ::write(fd, bytes.data(), piece);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// Program files that must be able to run once written: ELF executables and "#!" scripts.
bool isProgramContent(std::string_view bytes) {
    return bytes.starts_with("\177ELF") || bytes.starts_with("#!");
}

// Temporary files of ours: the prefix, 8 random bytes as lower-case hexadecimal digits, the suffix.
constexpr std::string_view temporaryPrefix = ".qiwu-write-";
constexpr std::string_view temporarySuffix = ".tmp";
constexpr std::size_t temporaryRandomBytes = 8;

// A name for a temporary file that no other writer picks at the same time. The name is fixed in
// length and hidden, so that neither a long target name nor a folder listing trips over it.
std::string temporaryName() {
    std::array<unsigned char, temporaryRandomBytes> random{};
    if (getrandom(random.data(), random.size(), GRND_NONBLOCK) != static_cast<ssize_t>(random.size())) {
        // Without entropy (very early boot) O_EXCL still keeps two writers apart; the name only has
        // to be unlikely to collide, so the clock and the process id will do.
        const auto ticks = static_cast<unsigned long long>(
            std::chrono::steady_clock::now().time_since_epoch().count() ^ getpid());
        std::memcpy(random.data(), &ticks, std::min(sizeof ticks, random.size()));
    }
    std::string name(temporaryPrefix);
    for (const unsigned char byte : random) {
        text::appendHexByte(name, byte);
    }
    return name + std::string(temporarySuffix);
}

// Removes the temporary file unless the write went through. Until then it holds an exclusive lock on
// the file, through a descriptor of its own that outlives the closing of the written one, so that no
// other writer's cleanup takes the file for a left-over while it exists.
class TemporaryFile {
public:
    TemporaryFile(std::string path, int fd)
        : m_path(std::move(path)), m_lock(ownFd(fcntl(fd, F_DUPFD_CLOEXEC, 0))) {}
    ~TemporaryFile() {
        if (!m_path.empty()) {
            ::unlink(m_path.c_str()); // before the lock goes with m_lock
        }
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    bool lock() { return m_lock && flock(m_lock.get().fd, LOCK_EX | LOCK_NB) == 0; }
    const std::string& path() const { return m_path; }
    void keep() { m_path.clear(); }

private:
    std::string m_path;
    UniqueFd m_lock;
};

// The file mode creation mask, read without changing it: umask() can only be read by setting it,
// which would race with other threads creating files.
mode_t processUmask() {
    const std::string status = readFile("\\proc\\self\\status");
    const std::size_t line = status.find("\nUmask:");
    if (line == std::string::npos) {
        return 077; // not told: the strictest mask keeps the file private
    }
    return static_cast<mode_t>(std::strtoul(status.c_str() + line + 7, nullptr, 8) & 0777);
}

bool isOurTemporaryName(std::string_view name) {
    constexpr std::size_t hexDigits = 2 * temporaryRandomBytes;
    if (name.size() != temporaryPrefix.size() + hexDigits + temporarySuffix.size() ||
        !name.starts_with(temporaryPrefix) || !name.ends_with(temporarySuffix)) {
        return false;
    }
    const std::string_view digits = name.substr(temporaryPrefix.size(), hexDigits);
    return std::all_of(digits.begin(), digits.end(), text::isLowerHexDigit);
}

// A writer that was killed leaves its temporary file behind, and the next write in the folder removes
// it. A running writer holds a lock on its file for as long as the file exists, since the file's time
// stands still while it is synced, which on a slow disk can take minutes; only a file that nobody
// locks is left over. The minute spares a file in the moment between its creation and its locking.
void removeStaleTemporaryFiles(const std::string& folder) {
    const FolderStream stream(opendir(folder.c_str()));
    if (stream.get() == nullptr) {
        return;
    }
    const time_t staleBefore = time(nullptr) - 60;
    while (const dirent* entry = readdir(stream.get())) {
        if (!isOurTemporaryName(entry->d_name)) {
            continue;
        }
        // O_NONBLOCK so that a FIFO of that name cannot hang the open; O_NOFOLLOW keeps to the link.
        const UniqueFd file =
            ownFd(openat(dirfd(stream.get()), entry->d_name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
        struct stat status {};
        if (file && fstat(file.get().fd, &status) == 0 && S_ISREG(status.st_mode) &&
            status.st_mtime < staleBefore && flock(file.get().fd, LOCK_EX | LOCK_NB) == 0) {
            unlinkat(dirfd(stream.get()), entry->d_name, 0);
        }
    }
}

bool syncFile(int fd) {
    return fileStepFault(FileStep::Sync) == 0 && fsync(fd) == 0;
}

bool renameNative(const std::string& from, const std::string& to) {
    return fileStepFault(FileStep::Rename) == 0 && std::rename(from.c_str(), to.c_str()) == 0;
}

bool syncNativeFolder(const std::string& folder) {
    if (fileStepFault(FileStep::Sync) != 0) {
        return false;
    }
    const UniqueFd handle = ownFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Some file systems cannot sync a folder (EINVAL); there the rename is as durable as it gets.
    return handle && (fsync(handle.get().fd) == 0 || errno == EINVAL);
}

} // namespace

std::optional<std::string> nativePath(std::string_view windowsPath) {
    // A zero byte would cut the path short at the system call, so the system would see another name.
    if (windowsPath.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    // Converted first and separated afterwards: in GBK the second byte of a character may be 0x5C.
    std::optional<std::string> native = gbkToUtf8(windowsPath);
    if (!native) {
        return std::nullopt;
    }
    std::replace(native->begin(), native->end(), '\\', '/');
    return resolveLetterCase(std::move(*native));
}

std::optional<text::Text> windowsPath(std::string_view nativePath) {
    // Separated first and converted afterwards, for the same reason as in nativePath. A native name
    // that holds a backslash cannot be told from a separator in the Windows form; such names do not
    // occur among the files the programs handle.
    std::string separated(nativePath);
    std::replace(separated.begin(), separated.end(), '/', '\\');
    return utf8ToGbk(separated);
}

text::Text currentFolder() {
    std::string buffer(256, '\0');
    while (getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE) {
            return {}; // e.g. the folder has been removed since we entered it
        }
        buffer.resize(buffer.size() * 2);
    }
    buffer.resize(std::strlen(buffer.c_str()));
    return windowsPath(buffer).value_or(text::Text{});
}

bool setCurrentFolder(std::string_view folder) {
    const std::optional<std::string> native = nativePath(folder);
    return native && !native->empty() && chdir(native->c_str()) == 0;
}

text::Text programPath() {
    return windowsPath(nativeProgramPath()).value_or(text::Text{});
}

text::Text programFolder() {
    const std::string path = nativeProgramPath();
    if (path.empty()) {
        return {};
    }
    return windowsPath(splitNative(path).folder).value_or(text::Text{});
}

text::Text programFileName() {
    const std::string path = nativeProgramPath();
    if (path.empty()) {
        return {};
    }
    return windowsPath(splitNative(path).name).value_or(text::Text{});
}

bool enterProgramFolder() {
    // Native all the way, so that a folder whose name has no GBK form can still be entered.
    const std::string path = nativeProgramPath();
    return !path.empty() && chdir(splitNative(path).folder.c_str()) == 0;
}

bool fileExists(std::string_view path) {
    const std::optional<std::string> native = nativePath(path);
    struct stat status {};
    return native && !native->empty() && ::stat(native->c_str(), &status) == 0;
}

std::optional<text::Bytes> readFileAtMost(std::string_view path, std::size_t maxBytes) {
    const std::optional<std::string> native = nativePath(path);
    if (!native || native->empty()) {
        return text::Bytes{};
    }
    // O_NONBLOCK so that a FIFO of that name cannot hang the open; regular files ignore it.
    const UniqueFd file = ownFd(::open(native->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat status {};
    if (!file || fstat(file.get().fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        return text::Bytes{};
    }
    // Reading stops one byte past the limit: that byte tells an oversized file without reading it all.
    const std::size_t readLimit = std::min(maxBytes, std::numeric_limits<std::size_t>::max() - 1) + 1;
    // Sized from the file once; one byte more so that the end shows as a read of 0 without growing.
    // Files in /proc report a size of 0 and files may grow meanwhile, hence the growing loop.
    text::Bytes content(std::min(static_cast<std::size_t>(status.st_size) + 1, readLimit), '\0');
    std::size_t used = 0;
    while (used < readLimit) {
        if (used == content.size()) {
            content.resize(std::min(std::max<std::size_t>(content.size() * 2, 4096), readLimit));
        }
        const ssize_t got = ::read(file.get().fd, content.data() + used, content.size() - used);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return text::Bytes{};
        }
        if (got == 0) {
            break;
        }
        used += static_cast<std::size_t>(got);
    }
    if (used > maxBytes) {
        return std::nullopt;
    }
    content.resize(used);
    return content;
}

text::Bytes readFile(std::string_view path) {
    return readFileAtMost(path, std::numeric_limits<std::size_t>::max()).value_or(text::Bytes{});
}

bool writeFile(std::string_view path, std::string_view bytes) {
    const std::optional<std::string> native = nativePath(path);
    if (!native) {
        return false;
    }
    const NativeParts parts = splitNative(*native);
    if (parts.name.empty()) {
        return false;
    }
    removeStaleTemporaryFiles(parts.folder);

    // The temporary file must lie in the target's folder: rename replaces atomically only within one
    // file system. It is created 0600 and given its final mode only once it holds the whole content,
    // so that the new content of a private file is never readable by others on the way.
    std::optional<TemporaryFile> temporary;
    UniqueFd file;
    for (int attempt = 0; attempt < 100 && !file; ++attempt) {
        std::string candidate = parts.folder + "/" + temporaryName();
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            file = ownFd(fd);
            temporary.emplace(std::move(candidate), fd);
        } else if (errno != EEXIST) {
            return false;
        }
    }
    if (!file || !temporary->lock()) {
        return false;
    }

    struct stat status {};
    mode_t mode = ::stat(native->c_str(), &status) == 0 ? status.st_mode & 07777 : 0666 & ~processUmask();
    if (isProgramContent(bytes)) {
        mode = withExecuteWhereRead(mode);
    }

    if (!writeAll(file.get().fd, bytes) || fchmod(file.get().fd, mode) != 0 || !syncFile(file.get().fd) ||
        !closeNow(file)) {
        return false;
    }
    if (!renameNative(temporary->path(), *native)) {
        return false;
    }
    temporary->keep();
    // The rename itself lives in the folder: without this, a power cut can bring the old file back.
    return syncNativeFolder(parts.folder);
}

bool createFolder(std::string_view path) {
    const std::optional<std::string> native = nativePath(path);
    if (!native || native->empty()) {
        return false;
    }
    if (mkdir(native->c_str(), 0777) == 0) {
        return true;
    }
    struct stat status {};
    return errno == EEXIST && ::stat(native->c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool removeFolder(std::string_view path) {
    const std::optional<std::string> native = nativePath(path);
    return native && !native->empty() && (rmdir(native->c_str()) == 0 || errno == ENOENT);
}

std::optional<StreamFile> StreamFile::open(std::string_view path, Existing existing) {
    const bool keepContent = existing == Existing::Keep;
    const std::optional<std::string> native = nativePath(path);
    if (!native || native->empty()) {
        return std::nullopt;
    }
    // Readable too: finish reads the first bytes back to tell program content.
    const int flags = O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (keepContent ? O_APPEND : O_TRUNC);
    UniqueFd file = ownFd(::open(native->c_str(), flags, 0600));
    struct stat status {};
    if (!file || fstat(file.get().fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    return StreamFile(std::move(file), static_cast<std::uint64_t>(status.st_size));
}

std::optional<ReadableFile> ReadableFile::open(std::string_view path) {
    const std::optional<std::string> native = nativePath(path);
    if (!native || native->empty()) {
        return std::nullopt;
    }
    // Not blocking: opening a FIFO would wait for a writer.
    UniqueFd file = ownFd(::open(native->c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    struct stat status {};
    if (!file || fstat(file.get().fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    return ReadableFile(std::move(file));
}

std::optional<std::size_t> ReadableFile::readAt(std::uint64_t offset, char* buffer, std::size_t size) const {
    if (fileStepFault(FileStep::Read) != 0) {
        return std::nullopt;
    }
    for (;;) {
        const ssize_t got = pread(m_file.get().fd, buffer, size, static_cast<off_t>(offset));
        if (got >= 0) {
            return static_cast<std::size_t>(got);
        }
        if (errno != EINTR) {
            return std::nullopt;
        }
    }
}

FileLock::Attempt FileLock::acquire(std::string_view path, WhileHeld whileHeld) {
    const bool wait = whileHeld == WhileHeld::Wait;
    const std::optional<std::string> native = nativePath(path);
    if (!native || native->empty()) {
        return {};
    }
    UniqueFd file = ownFd(::open(native->c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!file) {
        return {};
    }
    int locked = 0;
    do {
        locked = flock(file.get().fd, LOCK_EX | (wait ? 0 : LOCK_NB));
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        return {std::nullopt, errno == EWOULDBLOCK};
    }
    return {FileLock(std::move(file))};
}

struct FolderLock::Hold {
    UniqueFd folder;
};

FolderLock::FolderLock(std::unique_ptr<Hold> hold) : m_hold(std::move(hold)) {}
FolderLock::~FolderLock() = default;
FolderLock::FolderLock(FolderLock&& other) noexcept = default;
FolderLock& FolderLock::operator=(FolderLock&& other) noexcept = default;

std::optional<FolderLock> FolderLock::ofFile(std::string_view path) {
    const std::optional<std::string> native = nativePath(path);
    if (!native || native->empty()) {
        return std::nullopt;
    }
    // flock locks belong to the open file description, so two threads of one process exclude each
    // other as two processes do.
    UniqueFd folder = ownFd(::open(splitNative(*native).folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    int locked = -1;
    while (folder && (locked = flock(folder.get().fd, LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (locked != 0) {
        return std::nullopt;
    }
    return FolderLock(std::make_unique<Hold>(Hold{std::move(folder)}));
}

bool StreamFile::write(std::string_view bytes) {
    if (!m_file || !writeAll(m_file.get().fd, bytes)) {
        return false;
    }
    m_size += bytes.size();
    // Writing back what has come so far as it comes, so that the sync at the end has little left to
    // do; it only starts the disk, it waits for nothing.
    constexpr std::uint64_t writeBackEvery = std::uint64_t{8} << 20;
    if (m_size - m_writtenBack >= writeBackEvery) {
        sync_file_range(m_file.get().fd, static_cast<off_t>(m_writtenBack),
                        static_cast<off_t>(m_size - m_writtenBack), SYNC_FILE_RANGE_WRITE);
        m_writtenBack = m_size;
    }
    return true;
}

bool StreamFile::truncate() {
    if (!m_file || ftruncate(m_file.get().fd, 0) != 0) {
        return false;
    }
    m_size = 0;
    m_writtenBack = 0;
    return true;
}

bool StreamFile::finish() {
    if (!m_file) {
        return false;
    }
    std::array<char, 4> head{};
    const ssize_t got = pread(m_file.get().fd, head.data(), head.size(), 0);
    mode_t mode = 0666 & ~processUmask();
    if (got > 0 && isProgramContent(std::string_view(head.data(), static_cast<std::size_t>(got)))) {
        mode = withExecuteWhereRead(mode);
    }
    return fchmod(m_file.get().fd, mode) == 0 && syncFile(m_file.get().fd) && closeNow(m_file);
}

bool renameFile(std::string_view from, std::string_view to) {
    const std::optional<std::string> nativeFrom = nativePath(from);
    const std::optional<std::string> nativeTo = nativePath(to);
    return nativeFrom && nativeTo && !nativeFrom->empty() && !nativeTo->empty() &&
           renameNative(*nativeFrom, *nativeTo);
}

bool linkFile(std::string_view existing, std::string_view newName) {
    const std::optional<std::string> nativeExisting = nativePath(existing);
    const std::optional<std::string> nativeNew = nativePath(newName);
    return nativeExisting && nativeNew && !nativeExisting->empty() && !nativeNew->empty() &&
           fileStepFault(FileStep::Link) == 0 && ::link(nativeExisting->c_str(), nativeNew->c_str()) == 0;
}

bool removeFile(std::string_view path) {
    const std::optional<std::string> native = nativePath(path);
    return native && !native->empty() && fileStepFault(FileStep::Remove) == 0 &&
           (::unlink(native->c_str()) == 0 || errno == ENOENT);
}

bool syncFolder(std::string_view folder) {
    const std::optional<std::string> native = nativePath(folder);
    return native && !native->empty() && syncNativeFolder(*native);
}

std::optional<std::uint64_t> fileSize(std::string_view path) {
    const std::optional<std::string> native = nativePath(path);
    struct stat status {};
    if (!native || native->empty() || ::stat(native->c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(status.st_size);
}

namespace {

std::int64_t nanoseconds(const timespec& time) {
    constexpr std::int64_t perSecond = 1'000'000'000;
    return static_cast<std::int64_t>(time.tv_sec) * perSecond + time.tv_nsec;
}

FileStatus statusOf(const struct stat& status) {
    return {S_ISREG(status.st_mode),
            static_cast<std::uint64_t>(status.st_size),
            nanoseconds(status.st_mtim),
            nanoseconds(status.st_ctim),
            static_cast<std::uint64_t>(status.st_ino),
            static_cast<std::uint64_t>(status.st_dev)};
}

} // namespace

std::optional<FileStatus> nativeFileStatus(const std::string& nativePath) {
    struct stat status {};
    if (nativePath.empty() || ::stat(nativePath.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return statusOf(status);
}

std::int64_t coarseClockNs() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return nanoseconds(now);
}

std::optional<ContentRead> readNativeContent(const std::string& nativePath, std::span<char> piece,
                                             const std::function<bool(std::string_view)>& take) {
    if (nativePath.empty() || piece.empty()) {
        return std::nullopt;
    }
    // O_NONBLOCK so that a FIFO of that name cannot hang the open; regular files ignore it.
    const UniqueFd file = ownFd(::open(nativePath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat status {};
    if (!file || fstat(file.get().fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    ContentRead read{statusOf(status), {}};
    for (;;) {
        if (fileStepFault(FileStep::Read) != 0) {
            return std::nullopt;
        }
        const ssize_t got = ::read(file.get().fd, piece.data(), piece.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0 || (got > 0 && !take(std::string_view(piece.data(), static_cast<std::size_t>(got))))) {
            return std::nullopt;
        }
        if (got == 0) {
            break;
        }
    }
    if (fstat(file.get().fd, &status) != 0) {
        return std::nullopt;
    }
    read.after = statusOf(status);
    return read;
}

std::string lastErrorText() {
    // Not strerror: its buffer is shared between threads.
    return std::error_code(errno, std::generic_category()).message();
}

bool lastErrorIsBusy() {
    return errno == ETXTBSY || errno == EBUSY;
}

std::optional<std::vector<FolderEntry>> listFolder(std::string_view folder) {
    const std::optional<std::string> native = nativePath(folder);
    if (!native || native->empty()) {
        return std::nullopt;
    }
    FolderStream stream(opendir(native->c_str()));
    if (stream.get() == nullptr) {
        return std::nullopt;
    }
    std::vector<FolderEntry> entries;
    while (true) {
        errno = 0;
        const dirent* entry = readdir(stream.get());
        if (entry == nullptr) {
            if (errno != 0) {
                return std::nullopt;
            }
            break;
        }
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        // A name without a GBK form could not be passed back to any of these functions.
        std::optional<text::Text> gbkName = windowsPath(name);
        if (!gbkName) {
            continue;
        }
        bool isFolder = entry->d_type == DT_DIR;
        bool isLink = entry->d_type == DT_LNK;
        // Some file systems do not fill d_type.
        if (entry->d_type == DT_UNKNOWN) {
            struct stat status {};
            if (fstatat(dirfd(stream.get()), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0) {
                isFolder = S_ISDIR(status.st_mode);
                isLink = S_ISLNK(status.st_mode);
            }
        }
        // A link to a folder is used as the folder itself.
        if (isLink) {
            struct stat status {};
            isFolder =
                fstatat(dirfd(stream.get()), entry->d_name, &status, 0) == 0 && S_ISDIR(status.st_mode);
        }
        entries.push_back({std::move(*gbkName), isFolder, isLink});
    }
    return entries;
}

} // namespace qiwu::os
