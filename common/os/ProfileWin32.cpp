#include "common/os/Profile.h"

#include "common/os/FileSystem.h"
#include "common/os/WideText.h"

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>
#include <windows.h>

namespace qiwu::os {

// The system's own profile functions read and write the files, in the ANSI code page, as the installed
// applications that share them do. They give neither of this layer's guarantees: a write rewrites the
// file in place, so a reader may see it half-written, and two processes writing at once may lose one
// write. A write therefore takes the lock of the file's folder (FolderLock) and works on a copy, which
// it then renames over the file: the lock keeps every write, the rename keeps every read whole, and the
// file's format stays the system's.

namespace {

std::optional<std::wstring> fullPathOf(std::string_view path) {
    const std::optional<std::wstring> wide = wideFromGbk(path);
    if (!wide || wide->empty()) {
        return std::nullopt;
    }
    std::wstring full = fullWidePath(*wide);
    return full.empty() ? std::nullopt : std::optional<std::wstring>(std::move(full));
}

// The profile functions ignore leading blanks and control characters in a path, section or key; so
// does this layer before it looks at the path itself.
std::string_view dropLeadingControls(std::string_view s) {
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= 32) {
        s.remove_prefix(1);
    }
    return s;
}

// The path as the profile functions must get it: full, since they look for a bare name in the
// Windows folder rather than the current one, and in GBK.
std::optional<text::Text> profilePath(std::string_view path) {
    const std::optional<std::wstring> full = fullPathOf(dropLeadingControls(path));
    return full ? gbkFromWide(*full) : std::nullopt;
}

// The system's readers hold the file open without sharing its removal for a moment, and Windows
// renames over no open file: the rename waits for them. The file is never renamed away meanwhile, as
// a read would then find none.
bool renameOverReaders(const std::wstring& from, const std::wstring& to) {
    for (int attempt = 0; attempt < 1000; ++attempt) {
        if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            return true;
        }
        const DWORD error = GetLastError();
        if (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

} // namespace

text::Text readProfileString(std::string_view path, std::string_view section, std::string_view key) {
    const std::optional<text::Text> file = profilePath(path);
    if (!file || dropLeadingControls(section).empty() || dropLeadingControls(key).empty()) {
        return {};
    }
    std::vector<char> value(maxProfileValueLength + 1, '\0');
    const DWORD length =
        GetPrivateProfileStringA(text::Text(section).c_str(), text::Text(key).c_str(), "", value.data(),
                                 static_cast<DWORD>(value.size()), file->c_str());
    return text::Text(value.data(), length);
}

std::optional<text::TextList> readProfileKeys(std::string_view path, std::string_view section) {
    const std::optional<text::Text> file = profilePath(path);
    if (!file || !fileExists(*file)) {
        return std::nullopt;
    }
    // The key names come as one buffer of zero-ended names; a full buffer comes back cut, so it grows
    // until the names fit.
    for (std::size_t size = 4096;; size *= 2) {
        std::vector<char> names(size, '\0');
        const DWORD length = GetPrivateProfileStringA(text::Text(section).c_str(), nullptr, "", names.data(),
                                                      static_cast<DWORD>(names.size()), file->c_str());
        if (length + 2 >= names.size() && size < (std::size_t{1} << 26)) {
            continue;
        }
        text::TextList keys;
        for (std::size_t start = 0; start < length;) {
            const std::size_t end = text::Text(names.data() + start, length - start).find('\0');
            const std::size_t stop = end == text::Text::npos ? length : start + end;
            keys.emplace_back(names.data() + start, stop - start);
            start = stop + 1;
        }
        return keys;
    }
}

bool writeProfileString(std::string_view path, std::string_view section, std::string_view key,
                        std::string_view value) {
    section = dropLeadingControls(section);
    key = dropLeadingControls(key);
    if (section.empty() || key.empty() || value.find('\0') != std::string_view::npos) {
        return false;
    }
    const std::optional<std::wstring> full = fullPathOf(dropLeadingControls(path));
    if (!full) {
        return false;
    }
    const std::optional<text::Text> file = gbkFromWide(*full);
    if (!file) {
        return false;
    }
    const std::optional<FolderLock> lock = FolderLock::ofFile(*file);
    if (!lock) {
        return false;
    }

    // A file that exists but cannot be read must not be replaced by one holding only the new value.
    text::Bytes content;
    if (fileExists(*file)) {
        const std::optional<std::uint64_t> size = fileSize(*file);
        content = readFile(*file);
        if (!size || content.size() != *size) {
            return false;
        }
    }
    const text::Text copy = *file + ".qiwu-profile.tmp";
    // The system's write is not synced: the copy is, before it takes the file's place.
    const auto synced = [&copy] {
        std::optional<StreamFile> written = StreamFile::open(copy, StreamFile::Existing::Keep);
        return written && written->finish();
    };
    if (!writeFile(copy, content) ||
        !WritePrivateProfileStringA(text::Text(section).c_str(), text::Text(key).c_str(),
                                    text::Text(value).c_str(), copy.c_str()) ||
        !synced() || !renameOverReaders(*full + L".qiwu-profile.tmp", *full)) {
        removeFile(copy);
        return false;
    }
    return true;
}

} // namespace qiwu::os
