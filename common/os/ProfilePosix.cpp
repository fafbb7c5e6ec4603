#include "common/os/Profile.h"

#include "common/os/FileSystem.h"
#include "common/text/IniText.h"

#include <cerrno>
#include <sys/stat.h>

namespace qiwu::os {

namespace {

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
    // Taken for the whole read-modify-write; a missing folder shows up below as a failed write. Where
    // the folder cannot be locked the write goes ahead unlocked, as the profile functions of other
    // systems always write: readers still see whole files then, only two writes at the same moment
    // could lose one.
    const std::optional<FolderLock> lock = FolderLock::ofFile(path);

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
