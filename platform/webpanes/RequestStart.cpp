#include "platform/webpanes/RequestStart.h"

#include "common/os/FileSystem.h"
#include "common/protocol/ApplicationKey.h"
#include "common/protocol/InstallLayout.h"

#include <QCoreApplication>
#include <QStackedWidget>
#include <QWidget>

namespace qiwu::platform {

void requestStart(const text::Text& key, const RequestStartServices& services) {
    // The pane is disabled around the page switch so that no click of it lands on the loading page.
    services.cataloguePane.setEnabled(false);
    services.pages.setCurrentIndex(pageIndex(MainWindowPage::LoadingNotice));
    services.cataloguePane.setEnabled(true);

    // The key comes from a web page and becomes a "jb" key, the run target, a folder, a file name and
    // an address; the updater refuses by the same rule what is refused here.
    if (!protocol::isApplicationKey(key)) {
        services.pages.setCurrentIndex(pageIndex(MainWindowPage::InstalledApps));
        return;
    }
    const os::WindowHandle running = services.store.getHandle(key);
    if (running != 0 && services.isLiveWindow(running)) {
        services.restoreWindow(running);
        return;
    }
    // The updater reads the run target as it starts, so it is written first.
    services.store.setRunTarget(key);
    static_cast<void>(services.startProgram(protocol::updaterCommandLine(os::currentFolder())));
    QCoreApplication::processEvents();
    services.pages.setCurrentIndex(pageIndex(MainWindowPage::InstalledApps));
}

} // namespace qiwu::platform
