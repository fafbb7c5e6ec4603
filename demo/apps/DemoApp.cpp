#include "demo/apps/DemoApp.h"

#include "common/os/FileSystem.h"
#include "common/state/StateStore.h"

#include <QApplication>
#include <QIcon>
#include <QPixmap>

#include <algorithm>
#include <cstdint>
#include <string>

namespace qiwu::demo {

int runDemoApp(int argc, char** argv, std::string_view key, std::unique_ptr<QWidget> (*makeWindow)()) {
    // Before the application object: the state file and every data file are found from here.
    os::enterProgramFolder();
    QApplication application(argc, argv);
    // The icon is drawn for the launcher's 155 x 140 cell; window managers want a square.
    const QPixmap icon(QString::fromStdString(std::string(key) + ".gif"));
    const int side = std::min(icon.width(), icon.height());
    application.setWindowIcon(
        QIcon(icon.copy((icon.width() - side) / 2, (icon.height() - side) / 2, side, side)));
    const std::unique_ptr<QWidget> window = makeWindow();
    window->show();
    // The handle is the top-level window's own id, the one the launcher raises and asks to close.
    state::StateStore store;
    store.setHandle(key, static_cast<std::int32_t>(window->winId()));
    application.exec();
    return 0;
}

} // namespace qiwu::demo
