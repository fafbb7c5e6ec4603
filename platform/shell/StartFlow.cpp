#include "platform/shell/StartFlow.h"

#include "common/os/FileSystem.h"
#include "common/protocol/ApplicationKey.h"
#include "common/protocol/InstallLayout.h"
#include "platform/bootstrap/BootstrapRun.h"
#include "platform/desktop/DesktopWindows.h"
#include "platform/desktop/LauncherLog.h"
#include "platform/desktop/TrayController.h"
#include "platform/shell/MainWindow.h"

#include <QCoreApplication>

#include <utility>

namespace qiwu::platform {

StartFlow::StartFlow(MainWindow& window, StartServices services)
    : m_window(window), m_services(std::move(services)) {}

StartOutcome StartFlow::run() {
    if (loadBranding(m_services.branding, m_services.settings)) {
        m_window.showBranding(m_services.branding);
    } else {
        const QString advice =
            QStringLiteral("你的平台信息不完整会影响你的正常使用，建议去官方重新下载完整版本");
        const QString caption = QStringLiteral("文件丢失");
        m_window.showTitle(advice + QStringLiteral("「 ") + caption + QStringLiteral("」"));
        m_services.boxes.show({advice, caption, gui::BoxIcon::Critical, gui::BoxButtons::Ok});
    }

    m_window.fillCatalogue();
    m_window.takeShownSize();
    m_window.tray().addIcon();

    state::StateStore& store = m_services.store;
    const os::WindowHandle running = store.getHandle(protocol::launcherKey);
    const StartPath path = decideStart(
        {.copyRunning = running != 0 && isWindowOfInstall(running, store, os::ThisProcess::DoesNotCount),
         .argumentsText = m_services.argumentsText,
         .updaterPresent =
             os::fileExists(os::currentFolder() + "\\" + text::Text(protocol::updaterFileName))});
    if (path == StartPath::GiveWay) {
        logLauncherEvent("start", "another copy runs, window " + std::to_string(running));
        restoreWindow(running);
        m_window.tray().removeIcon();
        m_services.boxes.show({QStringLiteral("程序已打开，无须重复运行，点击右下角的图标即可"),
                               QStringLiteral("重复运行啦"), gui::BoxIcon::Information, gui::BoxButtons::Ok});
        return StartOutcome::End;
    }

    // Only a launcher that stays makes its panes; one that hands over starts nothing of the browser
    // engine, whose start costs more than the rest of the window. They are made before the window id is
    // registered: the first pane makes the window take a native window of another kind, and a new id.
    if (path != StartPath::HandOver) {
        m_window.buildPanes();
    }
    if (follow(path) == StartOutcome::End) {
        return StartOutcome::End;
    }
    if (path == StartPath::Register) {
        m_window.openPanes();
    }

    m_window.roundCorners();
    if (m_window.catalogueEmpty()) {
        m_window.showPage(MainWindowPage::OnlineCatalogue);
        m_services.boxes.show({QStringLiteral("首次使用应用平台，请先选择你喜欢的应用进行添加"),
                               QStringLiteral("提示"), gui::BoxIcon::Information, gui::BoxButtons::Ok});
    }
    if (m_window.currentPage() != MainWindowPage::OnlineCatalogue) {
        m_window.showPage(MainWindowPage::InstalledApps);
    }
    return StartOutcome::Stay;
}

StartOutcome StartFlow::follow(StartPath path) {
    state::StateStore& store = m_services.store;
    if (path == StartPath::Register) {
        // The X11 id of this top-level window; asking for it creates the native window.
        const auto window = static_cast<std::int32_t>(m_window.winId());
        store.setHandle(protocol::launcherKey, window);
        logLauncherEvent("start", "registered window " + std::to_string(window));
        return StartOutcome::Stay;
    }
    // The run request is written before the updater starts, since the updater reads it at once.
    store.setRunTarget(protocol::launcherKey);
    store.setProgramName(m_services.programFileName);
    closeRegisteredWindow(store, protocol::launcherKey);
    m_window.tray().removeIcon();
    if (path == StartPath::HandOver) {
        const bool started = m_services.startProgram(protocol::updaterCommandLine(os::currentFolder()));
        logLauncherEvent("hand-over", started ? "updater started" : "updater could not be started");
        return StartOutcome::End;
    }
    logLauncherEvent("start", "no updater yet, fetching it");
    showBootstrap();
    return StartOutcome::Stay;
}

void StartFlow::showBootstrap() {
    BootstrapCollaborators collaborators;
    collaborators.startProgram = m_services.startProgram;
    collaborators.endProgram = [endRequested = m_endRequested] {
        *endRequested = true;
        QCoreApplication::exit(0);
    };
    // The window owns itself: shown at once, deleted when closed or by the fetch.
    BootstrapRun(m_services.settings, m_services.boxes, std::move(collaborators)).start(*new BootstrapWindow);
}

} // namespace qiwu::platform
