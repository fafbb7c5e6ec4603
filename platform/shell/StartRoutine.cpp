#include "platform/shell/StartRoutine.h"

#include "common/gui/MessageBoxes.h"
#include "common/gui/UiLanguage.h"
#include "common/os/FileSystem.h"
#include "common/os/NetworkOptions.h"
#include "common/os/Process.h"
#include "common/os/StartEnvironment.h"
#include "common/state/Settings.h"
#include "common/state/StateStore.h"
#include "platform/branding/BrandingRecord.h"
#include "platform/desktop/LauncherLog.h"
#include "platform/desktop/ProcessGlobals.h"
#include "platform/shell/CommandLineText.h"
#include "platform/shell/MainWindow.h"
#include "platform/shell/StartFlow.h"
#include "platform/webpanes/PaneProfile.h"
#include "platform/webpanes/PaneProxy.h"

#include <QApplication>
#include <QEvent>

#include <memory>

namespace qiwu::platform {

namespace {

// Ends the message loop when the main window is closed. The window has no close control of its own and
// never refuses a close, so one comes only from outside: the window manager (a close from the task bar)
// or another program's close request.
class EndOnClose final : public QObject {
public:
    explicit EndOnClose(QWidget& window) : m_window(window) { window.installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &m_window && event->type() == QEvent::Close) {
            QCoreApplication::exit(0);
        }
        return false;
    }

private:
    QWidget& m_window;
};

} // namespace

int runPlatform(int argc, char** argv) {
    const text::Text programFileName = os::programFileName();
    // Taken before the application object exists, which takes its own options out of argv.
    const text::Text argumentsText = commandLineText(argc, argv);
    if (os::runsAsAdministrator() && !os::environmentVariable("QTWEBENGINE_DISABLE_SANDBOX")) {
        // The browser engine refuses to start its sandbox as root and would end the launcher without a
        // word; without the sandbox, the maker's pages run with the rights of root.
        os::setEnvironmentVariable("QTWEBENGINE_DISABLE_SANDBOX", "1");
        logLauncherEvent("start", "warning: running as root, the browser sandbox is off");
    }
    // The browser panes share one graphics context with the widgets; Qt needs to know before the
    // application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    // The launcher lives on in the tray with its main window hidden, so closing its last visible window
    // (the exit question answered with Cancel, the purchase window) must not end it: it ends only by its
    // own ways out, the confirmed exit, the start outcomes and a close of the main window.
    QApplication::setQuitOnLastWindowClosed(false);
    const state::ProgramSettings loaded = state::loadProgramSettings();
    const state::Settings& settings = loaded.settings;
    if (loaded.ownReleaseKeysIgnored) {
        logLauncherEvent("settings", "release_keys of this copy ignored");
    }
    gui::useUiLanguage(settings.locale);
    os::setNetworkOptions({settings.proxy, settings.caFile});
    usePaneProxy(settings.proxy);
    if (!settings.proxy.empty()) {
        logLauncherEvent("network", "proxy " + os::proxyForDisplay(settings.proxy));
    }

    // The process-wide objects, in this order; the holder's end (releaseGlobals) frees them in the
    // same order once every window has gone, on every way out of this function.
    ProcessGlobals globals;
    text::TextList& catalogueKeys = globals.keep(std::make_unique<text::TextList>());
    state::StateStore& store = globals.keep(std::make_unique<state::StateStore>());
    BrandingRecord& branding = globals.keep(std::make_unique<BrandingRecord>());

    gui::ScreenMessageBoxes boxes;
    // Outlives the windows, whose panes' pages are of its profile.
    PaneProfile paneProfile(os::currentFolder() + "\\" + paneDataFolderName);
    {
        MainWindow window({.store = store,
                           .boxes = boxes,
                           .settings = settings,
                           .catalogueKeys = catalogueKeys,
                           .branding = branding,
                           .startProgram = os::startProgram,
                           .paneProfile = paneProfile});
        StartFlow start(window, {.store = store,
                                 .boxes = boxes,
                                 .settings = settings,
                                 .branding = branding,
                                 .programFileName = programFileName,
                                 .argumentsText = argumentsText,
                                 .startProgram = os::startProgram});
        if (start.run() == StartOutcome::End || start.endRequested()) {
            return 0;
        }
        const EndOnClose endOnClose(window);
        window.show();
        application.exec();
    }
    // Every way the launcher ends gives exit code 0.
    return 0;
}

} // namespace qiwu::platform
