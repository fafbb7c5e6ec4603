#include "tools/UnitFolder.h"

#include "common/os/FileSystem.h"
#include "common/protocol/FileDigest.h"

#include <system_error>

namespace qiwu::tools {

namespace fs = std::filesystem;

namespace {

std::string shown(const fs::path& path) {
    return "\"" + path.string() + "\"";
}

// The same file or folder, also when one of the two is spelt differently (relative, "..", links).
bool samePlace(const fs::path& a, const fs::path& b) {
    std::error_code ignored;
    return !b.empty() && fs::equivalent(a, b, ignored);
}

} // namespace

Checked<ReleaseFile> describeFile(const fs::path& file, text::Text relativePath, FileChecks checks) {
    const std::optional<text::Text> windowsForm = os::windowsPath(file.string());
    if (!windowsForm) {
        return {{}, "the path " + shown(file) + " has no GBK form"};
    }
    const text::Bytes content = os::readFile(*windowsForm);
    // readFile gives nothing for a file it cannot read, which only the size tells from an empty file.
    std::error_code error;
    const std::uintmax_t size = fs::file_size(file, error);
    if (error || (content.empty() && size > 0)) {
        return {{}, "cannot read " + shown(file)};
    }
    text::Text digest = protocol::md5Hex(content, protocol::shortDigestLength);
    if (digest.empty()) {
        return {{}, "cannot make the MD5 digest of " + shown(file)};
    }
    ReleaseFile described{std::move(relativePath), std::move(digest)};
    if (checks == FileChecks::With) {
        described.check =
            protocol::FileCheck{protocol::sha256Hex(content), static_cast<std::uint64_t>(content.size())};
    }
    return {std::move(described), {}};
}

Checked<std::vector<ReleaseFile>> scanUnitFolder(const fs::path& given, const fs::path& skip,
                                                 FileChecks checks) {
    // Without a trailing separator, so that the entries' paths start exactly with the folder's.
    const fs::path folder = given.has_filename() ? given : given.parent_path();
    std::error_code error;
    if (!fs::is_directory(folder, error)) {
        return {{},
                fs::exists(folder, error) ? shown(folder) + " is not a folder"
                                          : "no folder " + shown(folder)};
    }

    std::vector<ReleaseFile> files;
    fs::recursive_directory_iterator entry(folder, error);
    if (error) {
        return {{}, "cannot list " + shown(folder) + ": " + error.message()};
    }
    for (; entry != fs::recursive_directory_iterator(); entry.increment(error)) {
        if (error) {
            return {{}, "cannot list " + shown(folder) + ": " + error.message()};
        }
        const fs::path& path = entry->path();
        // Everything below follows links (status, not symlink_status): a link to a file is released
        // with the content it points at.
        const fs::file_status status = entry->status(error);
        if (entry->is_symlink() && fs::is_directory(status)) {
            return {{}, shown(path) + " is a link to a folder; copy the folder instead"};
        }
        if (fs::is_directory(status)) {
            continue;
        }
        if (!fs::is_regular_file(status)) {
            return {{}, shown(path) + " is not a regular file (a broken link, a pipe, a device?)"};
        }
        if (samePlace(path, skip)) {
            continue;
        }
        const std::optional<text::Text> relative = os::windowsPath(path.lexically_relative(folder).string());
        if (!relative) {
            return {{}, "the name " + shown(path) + " has no GBK form"};
        }
        Checked<ReleaseFile> file = describeFile(path, *relative, checks);
        if (!file.ok()) {
            return {{}, file.error};
        }
        files.push_back(std::move(file.value));
    }
    if (error) {
        return {{}, "cannot list " + shown(folder) + ": " + error.message()};
    }
    return {files, {}};
}

} // namespace qiwu::tools
