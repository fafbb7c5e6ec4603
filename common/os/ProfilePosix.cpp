#include "common/os/Profile.h"

#include "common/os/FileSystem.h"
#include "common/os/UniqueHandle.h"
#include "common/text/IniText.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

namespace qiwu::os {

namespace {

// An exclusive lock on a folder, held until the returned descriptor is closed; every write of a
// profile file in that folder takes it. The lock sits on the folder rather than on the file: the file
// is replaced by rename on every write, so a lock on the file itself would be left on the old inode while the
// next writer locks the new one, and a separate lock file would be left lying beside the state file. flock
// locks belong to the open file description, so two threads of one process exclude each other as two
// processes do, and the system drops the lock when a holder dies.
//
// Where the folder cannot be locked the write goes ahead unlocked, as the profile functions of other
// systems always write: some network file systems map flock to record locks, which refuse an
// exclusive lock on a descriptor opened for reading, and a folder cannot be opened for writing.
// Readers still see whole files then; only two writes at the same moment could lose one.
UniqueFd lockFolder(const std::string& folder) {
    UniqueFd lock = ownFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    while (lock && flock(lock.get().fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    return lock;
}

std::string nativeFolderOf(const std::string& nativeFile) {
    const std::size_t slash = nativeFile.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : nativeFile.substr(0, slash);
}

// The profile functions ignore leading blanks and control characters in a path, section or key.
std::string_view dropLeadingControls(std::string_view s) {
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= 32) {
        s.remove_prefix(1);
    }
    return s;
}

// The text both reads work on. No lock: writers replace the file by rename, so a read sees either the
// old or the new file.
text::Text profileText(std::string_view path) {
    return text::asText(readFile(path));
}

} // namespace

text::Text readProfileString(std::string_view path, std::string_view section, std::string_view key) {
    path = dropLeadingControls(path);
    section = dropLeadingControls(section);
    key = dropLeadingControls(key);
    if (path.empty() || section.empty() || key.empty()) {
        return {};
    }
    return text::iniValue(profileText(path), section, key).substr(0, maxProfileValueLength);
}

std::optional<text::TextList> readProfileKeys(std::string_view path, std::string_view section) {
    path = dropLeadingControls(path);
    if (path.empty() || !fileExists(path)) {
        return std::nullopt;
    }
    return text::iniKeys(profileText(path), dropLeadingControls(section));
}

bool writeProfileString(std::string_view path, std::string_view section, std::string_view key,
                        std::string_view value) {
    // Names as the reads take them, or a value written under "\bjb" would never read back.
    section = dropLeadingControls(section);
    key = dropLeadingControls(key);
    const std::optional<std::string> native = nativePath(path);
    if (!native || native->empty()) {
        return false;
    }
    // Taken for the whole read-modify-write; a missing folder shows up below as a failed write.
    const UniqueFd lock = lockFolder(nativeFolderOf(*native));

    // A file that exists but cannot be read must not be replaced by one holding only the new value.
    struct stat status {};
    text::Bytes content;
    if (::stat(native->c_str(), &status) == 0) {
        content = readFile(path);
        if (content.empty() && status.st_size > 0) {
            return false;
        }
    } else if (errno != ENOENT) {
        return false;
    }
    // The reads see the text up to the first zero byte, so the value goes into that text; whatever
    // follows the zero byte stays behind it as it was.
    const text::Text visible = text::asText(content);
    return writeFile(path, text::iniWithValue(visible, section, key, value) + content.substr(visible.size()));
}

} // namespace qiwu::os
