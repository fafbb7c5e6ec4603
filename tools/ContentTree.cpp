#include "tools/ContentTree.h"

#include "common/os/Encoding.h"
#include "common/protocol/FileDigest.h"

#include <algorithm>
#include <system_error>

namespace qiwu::tools {

namespace fs = std::filesystem;

namespace {

// The native path of a Windows-form relative path below folder.
std::optional<fs::path> nativeBelow(const fs::path& folder, std::string_view windowsPath) {
    std::optional<std::string> utf8 = os::gbkToUtf8(windowsPath);
    if (!utf8) {
        return std::nullopt;
    }
    std::replace(utf8->begin(), utf8->end(), '\\', '/');
    return folder / fs::u8path(*utf8);
}

} // namespace

Checked<std::size_t> placeByContent(std::vector<ReleaseFile>& files, const fs::path& unitFolder,
                                    const fs::path& tree) {
    std::size_t added = 0;
    for (ReleaseFile& file : files) {
        Checked<std::string> servedAt = protocol::contentUrlPathOf(file);
        if (!servedAt.ok()) {
            return {{}, servedAt.error};
        }
        const std::optional<fs::path> source = nativeBelow(unitFolder, file.path);
        const std::optional<std::string> name = os::gbkToUtf8(file.path);
        if (!source || !name) {
            return {{}, "a file name of the unit is not valid GBK"};
        }
        const std::size_t lastPiece = name->find_last_of('\\');
        const fs::path target =
            tree / file.check->sha256 /
            fs::u8path(lastPiece == std::string::npos ? *name : name->substr(lastPiece + 1));
        std::error_code error;
        if (fs::exists(fs::symlink_status(target, error))) {
            if (protocol::nativeFileCheck(target.string()) != file.check) {
                return {{}, "\"" + target.string() + "\" holds other content than its name says; remove it"};
            }
        } else {
            // A copy, never a hard link: a maker who rewrites the unit's file in place for the next
            // release would change the content under this address too. Made beside the target and
            // renamed into place whole, as the server may be serving the tree.
            fs::create_directories(target.parent_path(), error);
            const fs::path part = target.string() + ".part";
            fs::remove(part, error);
            const bool copied = fs::copy_file(*source, part, error);
            if (copied) {
                fs::rename(part, target, error);
            }
            if (!copied || error) {
                const std::string reason = error.message();
                fs::remove(part, error);
                return {{}, "cannot write \"" + target.string() + "\": " + reason};
            }
            ++added;
        }
        file.servedAt = std::move(servedAt.value);
    }
    return {added, {}};
}

} // namespace qiwu::tools
