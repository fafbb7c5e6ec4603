#include "common/gui/InstallFolder.h"

#include "common/gui/GuiText.h"
#include "common/gui/MessageBoxes.h"
#include "common/os/FileSystem.h"

#include <QApplication>

namespace qiwu::gui {

bool enterInstallFolder(int& argc, char** argv) {
    if (os::enterProgramFolder() && !os::currentFolder().empty())
        return true;
    const QApplication application(argc, argv);
    ScreenMessageBoxes().show(
        {toGbk(QStringLiteral("程序所在文件夹的路径含有无法识别的字符，程序无法运行。"
                              "请把程序所在的文件夹移到只用中文、字母和数字命名的位置后再打开")),
         toGbk(QStringLiteral("路径无法识别")), BoxIcon::Critical, BoxButtons::Ok});
    return false;
}

} // namespace qiwu::gui
