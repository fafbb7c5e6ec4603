#include "platform/requests/RequestStart.h"

#include "common/os/FileSystem.h"
#include "common/text/CommandLine.h"
#include "updater/UpdateRun.h"

#include <QCoreApplication>
#include <QStackedWidget>
#include <QWidget>

namespace qiwu::platform {

bool isPlainApplicationKey(std::string_view key) {
    // The updater turns the run target into a folder and an address with the same rule.
    return updater::isPlainRunTarget(key);
}

void requestStart(const text::Text& key, const RequestStartServices& services) {
    // The pane is disabled around the page switch so that no click of it lands on the loading page.
    services.cataloguePane.setEnabled(false);
    services.pages.setCurrentIndex(requestPage::loadingNotice);
    services.cataloguePane.setEnabled(true);

    if (!isPlainApplicationKey(key)) {
        services.pages.setCurrentIndex(requestPage::installedApps);
        return;
    }
    const os::WindowHandle running = services.store.getHandle(key);
    if (running != 0 && services.isLiveWindow(running)) {
        services.restoreWindow(running, 1, 1);
        return;
    }
    // The updater reads the run target as it starts, so it is written first.
    services.store.setRunTarget(key);
    // The path is quoted: the current folder may hold blanks.
    static_cast<void>(
        services.startProgram(text::composeCommandLine(os::currentFolder() + "\\up.ryx", "-ryx")));
    QCoreApplication::processEvents();
    services.pages.setCurrentIndex(requestPage::installedApps);
}

} // namespace qiwu::platform
