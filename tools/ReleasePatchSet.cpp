#include "tools/ReleasePatchSet.h"

#include "common/delta/DeltaPatch.h"
#include "common/os/Encoding.h"
#include "common/os/FileSystem.h"
#include "common/protocol/ApplicationKey.h"
#include "common/protocol/FileDigest.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

namespace qiwu::tools {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> readWhole(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), {}};
    if (in.bad()) {
        return std::nullopt;
    }
    return bytes;
}

// A file of a release folder by its Windows-form path inside it.
fs::path fileIn(const fs::path& folder, std::string_view windowsRelative) {
    std::string utf8 = os::gbkToUtf8(windowsRelative).value_or(std::string());
    std::replace(utf8.begin(), utf8.end(), '\\', '/');
    return folder / fs::path(utf8);
}

} // namespace

Checked<PatchSet> writeReleasePatches(const PatchSource& release, const std::vector<fs::path>& previous,
                                      const PatchTarget& target) {
    // What each previous release held, by path: the folders are read whole first, so a folder that
    // cannot be read fails the release before any patch is made.
    std::vector<std::map<text::Text, fs::path>> oldFolders;
    for (const fs::path& folder : previous) {
        const Checked<std::vector<ReleaseFile>> files = scanUnitFolder(folder);
        if (!files.ok()) {
            return {{}, "the previous release " + files.error};
        }
        std::map<text::Text, fs::path>& byPath = oldFolders.emplace_back();
        for (const ReleaseFile& file : files.value) {
            byPath.emplace(file.path, fileIn(folder, file.path));
        }
    }
    std::error_code error;
    fs::create_directories(target.folder, error);
    if (error) {
        return {{}, "cannot make the patch folder \"" + target.folder.string() + "\""};
    }

    PatchSet set;
    for (const ReleaseFile& file : release.files) {
        if (!file.check) {
            return {{}, "patches need a signed release"};
        }
        std::optional<std::string> updated;
        std::set<std::string> offeredFrom;
        for (const auto& byPath : oldFolders) {
            const auto old = byPath.find(file.path);
            if (old == byPath.end()) {
                continue;
            }
            const std::optional<std::string> oldContent = readWhole(old->second);
            if (!oldContent) {
                return {{}, "cannot read \"" + old->second.string() + "\""};
            }
            const std::string fromSha256 = protocol::sha256Hex(*oldContent);
            if (fromSha256 == file.check->sha256 || !offeredFrom.insert(fromSha256).second) {
                continue;
            }
            if (!updated && !(updated = readWhole(fileIn(release.folder, file.path)))) {
                return {{}, "cannot read the release's " + file.path};
            }
            const std::optional<text::Bytes> patch = delta::makePatch(*oldContent, *updated);
            if (!patch) {
                return {{}, "cannot make the patch of " + file.path};
            }
            if (patch->size() >= updated->size()) {
                set.notes.push_back("no patch for " + file.path + " from " + old->second.string() +
                                    ": it would not be smaller than the file");
                continue;
            }
            const std::string name = protocol::patchFileName(fromSha256, file.check->sha256);
            const std::optional<text::Text> patchPath = os::windowsPath((target.folder / name).string());
            if (!patchPath || !os::writeFile(*patchPath, *patch)) {
                return {{}, "cannot write the patch \"" + (target.folder / name).string() + "\""};
            }
            set.patches.push_back(
                {file.path == release.programPath ? text::Text(protocol::launcherKey) : file.path, fromSha256,
                 protocol::FileCheck{protocol::sha256Hex(*patch), patch->size()}, target.baseUrl + name});
        }
    }
    return {std::move(set), {}};
}

} // namespace qiwu::tools
