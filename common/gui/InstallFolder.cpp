#include "common/gui/InstallFolder.h"

#include "SettingsDefaults.h"
#include "common/gui/MessageBoxes.h"
#include "common/gui/UiLanguage.h"
#include "common/os/FileSystem.h"

#include <QApplication>

namespace qiwu::gui {

bool enterInstallFolder(int& argc, char** argv) {
    const bool entered = os::enterProgramFolder();
    if (entered && !os::currentFolder().empty()) {
        return true;
    }
    const QApplication application(argc, argv);
    // The settings file lies in the folder that could not be entered: the built-in language it is.
    useUiLanguage(state::compiled::locale);
    // A folder that cannot be entered (removed, or not open to this user) and one whose path has no
    // GBK form call for different remedies.
    const QString text =
        entered ? QStringLiteral("程序所在文件夹的路径含有无法识别的字符，程序无法运行。"
                                 "请把程序所在的文件夹移到只用中文、字母和数字命名的位置后再打开")
                : QStringLiteral("无法进入程序所在的文件夹，程序无法运行。"
                                 "请确认该文件夹仍然存在并且可以打开后再试");
    const QString title = entered ? QStringLiteral("路径无法识别") : QStringLiteral("无法进入文件夹");
    ScreenMessageBoxes().show({text, title, BoxIcon::Critical, BoxButtons::Ok});
    return false;
}

} // namespace qiwu::gui
