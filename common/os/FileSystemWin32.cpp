#include "common/os/FileSystem.h"

#include "common/os/Encoding.h"

#include "common/os/FileFaults.h"
#include "common/os/UniqueHandle.h"
#include "common/os/WideText.h"
#include "common/text/HexDigits.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <io.h>
#include <limits>
#include <utility>
#include <windows.h>

#include <bcrypt.h>

namespace qiwu::os {

namespace {

// Open files are kept in UniqueFd, as on POSIX: the C runtime's descriptor wraps the system handle
// and closing it closes the handle.
UniqueFd ownHandle(HANDLE handle) {
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr) {
        return {};
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), 0);
    if (fd < 0) {
        CloseHandle(handle);
        return {};
    }
    return ownFd(fd);
}

HANDLE handleOf(const UniqueFd& file) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(file.get().fd));
}

// Every file is opened so that others may read, write, rename and remove it meanwhile, as a file on
// POSIX can be: above all, a writer must be able to replace a file that a reader holds open.
constexpr DWORD shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Fails a step the way the system would, when the test hook says so.
bool stepAllowed(FileStep step) {
    const int fault = fileStepFault(step);
    if (fault != 0) {
        SetLastError(fault == ENOSPC ? ERROR_DISK_FULL : ERROR_WRITE_FAULT);
    }
    return fault == 0;
}

// The wide form of a Windows-form path for the W functions; nullopt for a path that is not valid GBK
// or holds a zero byte, which would cut it short at the system call.
std::optional<std::wstring> widePath(std::string_view path) {
    if (path.empty() || path.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    return wideFromGbk(path);
}

std::optional<std::wstring> wideNative(const std::string& nativePath) {
    if (nativePath.empty() || nativePath.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    return wideFromUtf8(nativePath);
}

// The folder part of a wide path: in UTF-16 a backslash is always a separator.
std::wstring folderOf(const std::wstring& path) {
    const std::size_t slash = path.find_last_of(L"\\/");
    if (slash == std::wstring::npos) {
        return L".";
    }
    if (slash == 0 || (slash == 2 && path[1] == L':')) {
        return path.substr(0, slash + 1); // the root of the drive
    }
    return path.substr(0, slash);
}

std::wstring nameOf(const std::wstring& path) {
    const std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

std::wstring inFolder(const std::wstring& folder, const std::wstring& name) {
    return folder.ends_with(L'\\') || folder.ends_with(L'/') ? folder + name : folder + L"\\" + name;
}

std::wstring runningProgramPath() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) {
            return {};
        }
        if (length < buffer.size()) {
            buffer.resize(length);
            return buffer;
        }
        buffer.resize(buffer.size() * 2); // cut short: try again with more room
    }
}

bool writeAll(HANDLE file, std::string_view bytes) {
    while (!bytes.empty()) {
        const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), std::size_t{1} << 30));
        if (!stepAllowed(FileStep::Write)) {
            return false;
        }
        DWORD written = 0;
        if (!WriteFile(file, bytes.data(), piece, &written, nullptr)) {
            return false;
        }
        bytes.remove_prefix(written);
    }
    return true;
}

// Temporary files of ours, as on POSIX: the prefix, 8 random bytes as hexadecimal digits, the suffix.
// A program file that runs cannot be replaced, only renamed: it gets a name of the same form with a
// prefix of its own, and a later cleanup of its folder removes it once it no longer runs.
constexpr std::wstring_view temporaryPrefix = L".qiwu-write-";
constexpr std::wstring_view renamedAwayPrefix = L".qiwu-old-";
constexpr std::wstring_view temporarySuffix = L".tmp";
constexpr std::size_t temporaryRandomBytes = 8;

std::wstring temporaryName(std::wstring_view prefix = temporaryPrefix) {
    std::array<unsigned char, temporaryRandomBytes> random{};
    if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, random.data(), static_cast<ULONG>(random.size()),
                                        BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
        // CREATE_NEW still keeps two writers apart; the name only has to be unlikely to collide.
        const unsigned long long ticks =
            GetTickCount64() ^ (static_cast<unsigned long long>(GetCurrentProcessId()) << 32);
        std::memcpy(random.data(), &ticks, std::min(sizeof ticks, random.size()));
    }
    std::string hex;
    for (const unsigned char byte : random) {
        text::appendHexByte(hex, byte);
    }
    return std::wstring(prefix) + std::wstring(hex.begin(), hex.end()) + std::wstring(temporarySuffix);
}

bool isOurName(std::wstring_view name, std::wstring_view prefix) {
    constexpr std::size_t hexDigits = 2 * temporaryRandomBytes;
    if (name.size() != prefix.size() + hexDigits + temporarySuffix.size() || !name.starts_with(prefix) ||
        !name.ends_with(temporarySuffix)) {
        return false;
    }
    const std::wstring_view digits = name.substr(prefix.size(), hexDigits);
    return std::all_of(digits.begin(), digits.end(),
                       [](wchar_t c) { return c < 0x80 && text::isLowerHexDigit(static_cast<char>(c)); });
}

constexpr std::int64_t ticksPerSecond = 10'000'000;         // FILETIME counts 100 ns
constexpr std::int64_t unixEpochTicks = 116444736000000000; // 1601-01-01 to 1970-01-01

std::int64_t ticksOf(FILETIME time) {
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) |
                                     time.dwLowDateTime);
}

std::int64_t unixNanoseconds(std::int64_t ticks) {
    return (ticks - unixEpochTicks) * 100;
}

// Removes the temporary files that killed writers left in the folder, and the program files renamed
// away while they ran. A writer holds its temporary file open without sharing its removal, and a
// running program's file cannot be removed either, so the removal fails for both; the minute spares a
// written file in the moment between its closing and its rename.
void removeStaleTemporaryFiles(const std::wstring& folder) {
    WIN32_FIND_DATAW entry{};
    const HANDLE search = FindFirstFileExW(inFolder(folder, L".qiwu-*").c_str(), FindExInfoBasic, &entry,
                                           FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) {
        return;
    }
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    const std::int64_t staleBefore = ticksOf(now) - 60 * ticksPerSecond;
    do {
        const std::int64_t touched = std::max(ticksOf(entry.ftLastWriteTime), ticksOf(entry.ftCreationTime));
        const bool stale = isOurName(entry.cFileName, renamedAwayPrefix) ||
                           (isOurName(entry.cFileName, temporaryPrefix) && touched < staleBefore);
        if (stale && (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            DeleteFileW(inFolder(folder, entry.cFileName).c_str());
        }
    } while (FindNextFileW(search, &entry));
    FindClose(search);
}

// Removes the temporary file unless the write went through, keeping the error that ended the write.
class TemporaryFile {
public:
    explicit TemporaryFile(std::wstring path) : m_path(std::move(path)) {}
    ~TemporaryFile() {
        if (!m_path.empty()) {
            const DWORD error = GetLastError();
            DeleteFileW(m_path.c_str());
            SetLastError(error);
        }
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    const std::wstring& path() const { return m_path; }
    void keep() { m_path.clear(); }

private:
    std::wstring m_path;
};

bool isRegularFile(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool isHeldByAnother(DWORD error) {
    return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION;
}

// A program file that runs, and a file another program holds open without sharing its removal,
// cannot be replaced or removed; a running program's file can still be renamed, as updaters on Windows
// do. It goes to a temporary name in its folder, which a later cleanup removes once it no longer runs.
bool renameAway(const std::wstring& path) {
    if (!isHeldByAnother(GetLastError()) || !isRegularFile(path)) {
        return false;
    }
    const std::wstring away = inFolder(folderOf(path), temporaryName(renamedAwayPrefix));
    if (!MoveFileExW(path.c_str(), away.c_str(), MOVEFILE_WRITE_THROUGH)) {
        return false;
    }
    DeleteFileW(away.c_str()); // goes at once where nothing holds the file any more
    return true;
}

// Renames a file over another durably (write-through). Windows renames over no file that is open: a
// reader that holds the target for a moment is waited for a little, and a target held longer, a
// running program above all, is renamed away first. Readers may find no file in the moment between
// those two renames, which is why the short wait comes first.
bool replaceNative(const std::wstring& from, const std::wstring& to) {
    if (!stepAllowed(FileStep::Rename)) {
        return false;
    }
    constexpr DWORD flags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (MoveFileExW(from.c_str(), to.c_str(), flags)) {
            return true;
        }
        if (!isHeldByAnother(GetLastError())) {
            return false;
        }
        Sleep(10);
    }
    return renameAway(to) && MoveFileExW(from.c_str(), to.c_str(), flags);
}

HANDLE openForReading(const std::wstring& path) {
    return CreateFileW(path.c_str(), GENERIC_READ, shareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

// True for a handle of a regular file on a disk (not a folder, a pipe or a device).
bool isDiskFile(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION information{};
    return GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &information) &&
           (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::optional<FileStatus> statusOf(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION information{};
    FILE_BASIC_INFO basic{};
    if (!GetFileInformationByHandle(file, &information) ||
        !GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic)) {
        return std::nullopt;
    }
    FileStatus status;
    status.regular = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    status.size = (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
    status.modifiedNs = unixNanoseconds(basic.LastWriteTime.QuadPart);
    status.changedNs = unixNanoseconds(basic.ChangeTime.QuadPart);
    status.inode = (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
    status.device = information.dwVolumeSerialNumber;
    return status;
}

} // namespace

std::optional<std::string> nativePath(std::string_view windowsPath) {
    // Windows names ignore letter case themselves, and the separator is the same: only the encoding
    // changes.
    if (windowsPath.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    const std::optional<std::wstring> wide = wideFromGbk(windowsPath);
    return wide ? utf8FromWide(*wide) : std::nullopt;
}

std::optional<text::Text> windowsPath(std::string_view nativePath) {
    const std::optional<std::wstring> wide = wideFromUtf8(nativePath);
    if (!wide) {
        return std::nullopt;
    }
    std::wstring separated = *wide;
    std::replace(separated.begin(), separated.end(), L'/', L'\\');
    return gbkFromWide(separated);
}

text::Text currentFolder() {
    const DWORD needed = GetCurrentDirectoryW(0, nullptr);
    if (needed == 0) {
        return {};
    }
    std::wstring buffer(needed, L'\0');
    const DWORD length = GetCurrentDirectoryW(needed, buffer.data());
    if (length == 0 || length >= needed) {
        return {};
    }
    buffer.resize(length);
    return gbkFromWide(buffer).value_or(text::Text{});
}

bool setCurrentFolder(std::string_view folder) {
    const std::optional<std::wstring> wide = widePath(folder);
    return wide && SetCurrentDirectoryW(wide->c_str());
}

text::Text programPath() {
    return gbkFromWide(runningProgramPath()).value_or(text::Text{});
}

text::Text programFolder() {
    const std::wstring path = runningProgramPath();
    return path.empty() ? text::Text{} : gbkFromWide(folderOf(path)).value_or(text::Text{});
}

text::Text programFileName() {
    const std::wstring path = runningProgramPath();
    return path.empty() ? text::Text{} : gbkFromWide(nameOf(path)).value_or(text::Text{});
}

bool enterProgramFolder() {
    const std::wstring path = runningProgramPath();
    if (path.empty() || !SetCurrentDirectoryW(folderOf(path).c_str())) {
        return false;
    }
    // The program files an update renamed away while they ran go now that they may no longer run.
    removeStaleTemporaryFiles(folderOf(path));
    return true;
}

bool fileExists(std::string_view path) {
    const std::optional<std::wstring> wide = widePath(path);
    return wide && GetFileAttributesW(wide->c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::optional<text::Bytes> readFileAtMost(std::string_view path, std::size_t maxBytes) {
    const std::optional<std::wstring> wide = widePath(path);
    if (!wide) {
        return text::Bytes{};
    }
    const UniqueFd file = ownHandle(openForReading(*wide));
    LARGE_INTEGER size{};
    if (!file || !isDiskFile(handleOf(file)) || !GetFileSizeEx(handleOf(file), &size)) {
        return text::Bytes{};
    }
    const std::size_t readLimit = std::min(maxBytes, std::numeric_limits<std::size_t>::max() - 1) + 1;
    text::Bytes content(std::min(static_cast<std::size_t>(size.QuadPart) + 1, readLimit), '\0');
    std::size_t used = 0;
    while (used < readLimit) {
        if (used == content.size()) {
            content.resize(std::min(std::max<std::size_t>(content.size() * 2, 4096), readLimit));
        }
        const DWORD wanted =
            static_cast<DWORD>(std::min<std::size_t>(content.size() - used, std::size_t{1} << 30));
        DWORD got = 0;
        if (!ReadFile(handleOf(file), content.data() + used, wanted, &got, nullptr)) {
            return text::Bytes{};
        }
        if (got == 0) {
            break;
        }
        used += got;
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
    const std::optional<std::wstring> target = widePath(path);
    if (!target || nameOf(*target).empty()) {
        return false;
    }
    const std::wstring folder = folderOf(*target);
    removeStaleTemporaryFiles(folder);

    // The temporary file lies in the target's folder, as a rename replaces atomically only within one
    // volume. It is opened without sharing its removal, so no other writer's cleanup takes it.
    std::optional<TemporaryFile> temporary;
    UniqueFd file;
    for (int attempt = 0; attempt < 100 && !file; ++attempt) {
        std::wstring candidate = inFolder(folder, temporaryName());
        file = ownHandle(CreateFileW(candidate.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
        if (file) {
            temporary.emplace(std::move(candidate));
        } else if (GetLastError() != ERROR_FILE_EXISTS) {
            return false;
        }
    }
    if (!file) {
        return false;
    }
    if (!writeAll(handleOf(file), bytes) || !stepAllowed(FileStep::Sync) ||
        !FlushFileBuffers(handleOf(file)) || !closeNow(file)) {
        return false;
    }
    if (!replaceNative(temporary->path(), *target)) {
        return false;
    }
    temporary->keep();
    return true;
}

bool createFolder(std::string_view path) {
    const std::optional<std::wstring> wide = widePath(path);
    if (!wide) {
        return false;
    }
    if (CreateDirectoryW(wide->c_str(), nullptr)) {
        return true;
    }
    const DWORD attributes = GetFileAttributesW(wide->c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool removeFolder(std::string_view path) {
    const std::optional<std::wstring> wide = widePath(path);
    if (!wide) {
        return false;
    }
    if (RemoveDirectoryW(wide->c_str())) {
        return true;
    }
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

std::optional<StreamFile> StreamFile::open(std::string_view path, Existing existing) {
    const bool keepContent = existing == Existing::Keep;
    const std::optional<std::wstring> wide = widePath(path);
    if (!wide) {
        return std::nullopt;
    }
    UniqueFd file = ownHandle(CreateFileW(wide->c_str(), GENERIC_WRITE, shareAll, nullptr, OPEN_ALWAYS,
                                          FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER size{};
    if (!file || !isDiskFile(handleOf(file))) {
        return std::nullopt;
    }
    if (!keepContent && !SetEndOfFile(handleOf(file))) {
        return std::nullopt;
    }
    if (!GetFileSizeEx(handleOf(file), &size) ||
        !SetFilePointerEx(handleOf(file), LARGE_INTEGER{}, nullptr, FILE_END)) {
        return std::nullopt;
    }
    return StreamFile(std::move(file), static_cast<std::uint64_t>(size.QuadPart));
}

std::optional<ReadableFile> ReadableFile::open(std::string_view path) {
    const std::optional<std::wstring> wide = widePath(path);
    if (!wide) {
        return std::nullopt;
    }
    UniqueFd file = ownHandle(openForReading(*wide));
    if (!file || !isDiskFile(handleOf(file))) {
        return std::nullopt;
    }
    return ReadableFile(std::move(file));
}

std::optional<std::size_t> ReadableFile::readAt(std::uint64_t offset, char* buffer, std::size_t size) const {
    if (!stepAllowed(FileStep::Read)) {
        return std::nullopt;
    }
    // The offset travels with the call, so reads of several threads do not move each other's position.
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(size, std::size_t{1} << 30));
    if (!ReadFile(handleOf(m_file), buffer, wanted, &got, &at)) {
        if (GetLastError() == ERROR_HANDLE_EOF) {
            return 0;
        }
        return std::nullopt;
    }
    return got;
}

FileLock::Attempt FileLock::acquire(std::string_view path, WhileHeld whileHeld) {
    const bool wait = whileHeld == WhileHeld::Wait;
    const std::optional<std::wstring> wide = widePath(path);
    if (!wide) {
        return {};
    }
    UniqueFd file = ownHandle(CreateFileW(wide->c_str(), GENERIC_READ | GENERIC_WRITE, shareAll, nullptr,
                                          OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        return {};
    }
    // The whole range a file can have; the system lets the lock go with the handle, also when the
    // holder is killed.
    OVERLAPPED whole{};
    const DWORD flags = LOCKFILE_EXCLUSIVE_LOCK | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
    if (!LockFileEx(handleOf(file), flags, 0, MAXDWORD, MAXDWORD, &whole)) {
        return {std::nullopt, GetLastError() == ERROR_LOCK_VIOLATION};
    }
    return {FileLock(std::move(file))};
}

// The mutex is let go by the system when its holder dies, and the next one takes it (WAIT_ABANDONED):
// the files are whole all the same, since every write renames a finished copy over its file.
struct FolderLock::Hold {
    explicit Hold(HANDLE held) : mutex(held) {}
    ~Hold() {
        ReleaseMutex(mutex);
        CloseHandle(mutex);
    }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    HANDLE mutex;
};

FolderLock::FolderLock(std::unique_ptr<Hold> hold) : m_hold(std::move(hold)) {}
FolderLock::~FolderLock() = default;
FolderLock::FolderLock(FolderLock&& other) noexcept = default;
FolderLock& FolderLock::operator=(FolderLock&& other) noexcept = default;

std::optional<FolderLock> FolderLock::ofFile(std::string_view path) {
    const std::optional<std::wstring> wide = widePath(path);
    std::wstring folder = wide ? folderOf(fullWidePath(*wide)) : std::wstring();
    if (folder.size() < 2) {
        return std::nullopt;
    }
    // Names ignore letter case as the file system does; a backslash may not appear in the name, so it
    // is the folder's FNV-1a digest.
    CharLowerBuffW(folder.data(), static_cast<DWORD>(folder.size()));
    std::uint64_t digest = 14695981039346656037ULL;
    for (const wchar_t c : folder) {
        digest = (digest ^ static_cast<std::uint64_t>(c)) * 1099511628211ULL;
    }
    const std::wstring name = L"Local\\qiwu-folder-" + std::to_wstring(digest);
    const HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
    if (mutex == nullptr) {
        return std::nullopt;
    }
    const DWORD waited = WaitForSingleObject(mutex, INFINITE);
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
        CloseHandle(mutex);
        return std::nullopt;
    }
    return FolderLock(std::make_unique<Hold>(mutex));
}

bool StreamFile::write(std::string_view bytes) {
    if (!m_file || !writeAll(handleOf(m_file), bytes)) {
        return false;
    }
    m_size += bytes.size();
    m_writtenBack = m_size; // the system writes back on its own; finish flushes the rest
    return true;
}

bool StreamFile::truncate() {
    if (!m_file || !SetFilePointerEx(handleOf(m_file), LARGE_INTEGER{}, nullptr, FILE_BEGIN) ||
        !SetEndOfFile(handleOf(m_file))) {
        return false;
    }
    m_size = 0;
    m_writtenBack = 0;
    return true;
}

bool StreamFile::finish() {
    // No execute permission to give: on Windows a program runs by its name's extension.
    return m_file && stepAllowed(FileStep::Sync) && FlushFileBuffers(handleOf(m_file)) && closeNow(m_file);
}

bool renameFile(std::string_view from, std::string_view to) {
    const std::optional<std::wstring> wideFrom = widePath(from);
    const std::optional<std::wstring> wideTo = widePath(to);
    return wideFrom && wideTo && replaceNative(*wideFrom, *wideTo);
}

bool linkFile(std::string_view existing, std::string_view newName) {
    const std::optional<std::wstring> wideExisting = widePath(existing);
    const std::optional<std::wstring> wideNew = widePath(newName);
    return wideExisting && wideNew && stepAllowed(FileStep::Link) &&
           CreateHardLinkW(wideNew->c_str(), wideExisting->c_str(), nullptr);
}

bool removeFile(std::string_view path) {
    const std::optional<std::wstring> wide = widePath(path);
    if (!wide || !stepAllowed(FileStep::Remove)) {
        return false;
    }
    if (DeleteFileW(wide->c_str())) {
        return true;
    }
    // No file is left also where its folder is missing, which POSIX reports alike.
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || renameAway(*wide);
}

bool syncFolder(std::string_view folder) {
    // Windows syncs no folder; the renames here are written through (MOVEFILE_WRITE_THROUGH), so what
    // is left is to tell a folder that is not there.
    const std::optional<std::wstring> wide = widePath(folder);
    if (!wide || !stepAllowed(FileStep::Sync)) {
        return false;
    }
    const DWORD attributes = GetFileAttributesW(wide->c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::optional<std::uint64_t> fileSize(std::string_view path) {
    const std::optional<std::wstring> wide = widePath(path);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!wide || !GetFileAttributesExW(wide->c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return std::nullopt;
    }
    return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

std::optional<FileStatus> nativeFileStatus(const std::string& nativePath) {
    const std::optional<std::wstring> wide = wideNative(nativePath);
    if (!wide) {
        return std::nullopt;
    }
    // No access asked, only attributes: this opens files that others hold, and folders.
    const UniqueFd file = ownHandle(CreateFileW(wide->c_str(), FILE_READ_ATTRIBUTES, shareAll, nullptr,
                                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return file ? statusOf(handleOf(file)) : std::nullopt;
}

std::int64_t coarseClockNs() {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    return unixNanoseconds(ticksOf(now));
}

std::optional<ContentRead> readNativeContent(const std::string& nativePath, std::span<char> piece,
                                             const std::function<bool(std::string_view)>& take) {
    const std::optional<std::wstring> wide = wideNative(nativePath);
    if (!wide || piece.empty()) {
        return std::nullopt;
    }
    const UniqueFd file = ownHandle(openForReading(*wide));
    if (!file || !isDiskFile(handleOf(file))) {
        return std::nullopt;
    }
    const std::optional<FileStatus> before = statusOf(handleOf(file));
    if (!before) {
        return std::nullopt;
    }
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(piece.size(), std::size_t{1} << 30));
    for (;;) {
        if (!stepAllowed(FileStep::Read)) {
            return std::nullopt;
        }
        DWORD got = 0;
        if (!ReadFile(handleOf(file), piece.data(), wanted, &got, nullptr) ||
            (got > 0 && !take(std::string_view(piece.data(), got)))) {
            return std::nullopt;
        }
        if (got == 0) {
            break;
        }
    }
    const std::optional<FileStatus> after = statusOf(handleOf(file));
    if (!after) {
        return std::nullopt;
    }
    return ContentRead{*before, *after};
}

std::string lastErrorText() {
    // A text of the programs is GBK, and the system's message is in the user's language.
    const DWORD error = GetLastError();
    return utf8ToGbk(systemErrorText(error)).value_or("error " + std::to_string(error));
}

bool lastErrorIsBusy() {
    const DWORD error = GetLastError();
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

std::optional<std::vector<FolderEntry>> listFolder(std::string_view folder) {
    const std::optional<std::wstring> wide = widePath(folder);
    if (!wide) {
        return std::nullopt;
    }
    WIN32_FIND_DATAW entry{};
    const HANDLE search = FindFirstFileExW(inFolder(*wide, L"*").c_str(), FindExInfoBasic, &entry,
                                           FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) {
        // An empty folder still lists "." and "..": a failed first find means no folder to list.
        return std::nullopt;
    }
    std::vector<FolderEntry> entries;
    for (;;) {
        const std::wstring_view name = entry.cFileName;
        // A name without a GBK form could not be passed back to any of these functions.
        std::optional<text::Text> gbkName = gbkFromWide(name);
        if (name != L"." && name != L".." && gbkName) {
            // A symbolic link or junction to a folder carries the folder attribute itself.
            const bool isLink = (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
                                (entry.dwReserved0 == IO_REPARSE_TAG_SYMLINK ||
                                 entry.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT);
            entries.push_back(
                {std::move(*gbkName), (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0, isLink});
        }
        if (!FindNextFileW(search, &entry)) {
            break;
        }
    }
    const bool complete = GetLastError() == ERROR_NO_MORE_FILES;
    FindClose(search);
    if (!complete) {
        return std::nullopt;
    }
    return entries;
}

} // namespace qiwu::os
