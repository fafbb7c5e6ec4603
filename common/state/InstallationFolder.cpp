/*
 * Finds the qiwu.ini that belongs to the running program's installation. The program's own folder
 * is put in native form and compared with the folder of the per-user copy; on a match the
 * compiled-in folder takes its place, and the result is turned back into Windows form. Nothing is
 * cached, so the environment is consulted anew whenever the path is asked for.
 */
#include "common/state/InstallationFolder.h"

#include "SettingsDefaults.h"
#include "common/os/FileSystem.h"
#include "common/os/StartEnvironment.h"

#include <filesystem>
#include <system_error>

namespace qiwu::state {
namespace {

constexpr const char* userCopyName = "qiwu-platform";

// Both sides are resolved first, so a link to a folder matches the folder itself. A path that
// cannot be resolved counts as different.
bool sameFolder(const std::string& a, const std::string& b) {
    std::error_code error;
    const std::filesystem::path left = std::filesystem::weakly_canonical(a, error);
    if (error) {
        return false;
    }
    const std::filesystem::path right = std::filesystem::weakly_canonical(b, error);
    return !error && left == right;
}

} // namespace

std::string userCopyFolder() {
    // As the starter's "${XDG_DATA_HOME:-$HOME/.local/share}": an empty variable counts as unset.
    if (const auto data = os::environmentVariable("XDG_DATA_HOME"); data && !data->empty()) {
        return *data + "/" + userCopyName;
    }
    if (const auto home = os::environmentVariable("HOME"); home && !home->empty()) {
        return *home + "/.local/share/" + userCopyName;
    }
    return {};
}

std::string installationFolderOf(const std::string& programFolder, const std::string& userCopyFolder,
                                 const std::string& installedFolder) {
    // With no copy folder known there is nothing to compare, and the program keeps its own folder.
    const bool userCopy = !userCopyFolder.empty() && sameFolder(programFolder, userCopyFolder);
    return userCopy ? installedFolder : programFolder;
}

text::Text installationSettingsFilePath() {
    // A folder the programs cannot name has no settings file they could read: the compiled-in keys apply.
    const std::optional<std::string> ownFolder = os::nativePath(os::programFolder());
    if (!ownFolder) {
        return {};
    }
    const std::optional<text::Text> folder =
        os::windowsPath(installationFolderOf(*ownFolder, userCopyFolder(), compiled::installationFolder));
    return folder ? *folder + "\\qiwu.ini" : text::Text{};
}

} // namespace qiwu::state
