#include "common/os/InstallFolder.h"

#include "common/os/FileSystem.h"

namespace qiwu::os {

std::optional<FolderRefusal> enterInstallFolder() {
    const bool entered = enterProgramFolder();
    if (entered && !currentFolder().empty()) {
        return std::nullopt;
    }
    // A folder that cannot be entered (removed, or not open to this user) and one whose path has no
    // GBK form call for different remedies.
    if (entered) {
        return FolderRefusal{"路径无法识别",
                             "程序所在文件夹的路径含有无法识别的字符，程序无法运行。"
                             "请把程序所在的文件夹移到只用中文、字母和数字命名的位置后再打开"};
    }
    return FolderRefusal{"无法进入文件夹",
                         "无法进入程序所在的文件夹，程序无法运行。请确认该文件夹仍然存在并且可以打开后再试"};
}

} // namespace qiwu::os
