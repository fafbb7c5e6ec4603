// The updater "up.ryx": brings the launcher or one application up to date, then starts it.
#include "common/gui/GuiThread.h"
#include "common/gui/InstallFolder.h"
#include "common/gui/MessageBoxes.h"
#include "common/gui/ProgramOptions.h"
#include "common/gui/UiLanguage.h"
#include "common/http/UpdateTransport.h"
#include "common/os/FileSystem.h"
#include "common/os/NetworkOptions.h"
#include "common/protocol/ReleaseSignature.h"
#include "common/state/Settings.h"
#include "common/state/StateStore.h"
#include "updater/UpdateLog.h"
#include "updater/UpdateRun.h"
#include "updater/UpdaterWindow.h"

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>

int main(int argc, char** argv) {
    using namespace qiwu;
    if (const auto end = gui::answerBeforeStart(
            argc, argv,
            {"up",
             "The Qiwu App Platform updater (the file \"up.ryx\"): brings the launcher or an application "
             "up to date, then starts it.",
             "Started by the launcher with \"-ryx\"; the run request in \"ryxtx.ini\" names what to "
             "update."})) {
        return *end;
    }
    // Every path of the run is built from the current folder, which must be the launcher's folder
    // that holds "up.ryx", whatever folder the starter was in. Besides "--version" and "--help",
    // the command line is not looked at.
    if (!gui::enterInstallFolder(argc, argv)) {
        return 1;
    }
    QApplication application(argc, argv);
    // The window is hidden while an updated program is watched, and a box may be the only window
    // afterwards: the run alone ends the program.
    QApplication::setQuitOnLastWindowClosed(false);

    state::StateStore store;
    const state::ProgramSettings loaded = state::loadProgramSettings();
    const state::Settings& settings = loaded.settings;
    const text::Text logPath = os::currentFolder() + "\\" + text::Text(updater::updateLogFileName);
    if (loaded.ownReleaseKeysIgnored) {
        updater::appendToUpdateLog(logPath, updater::updateLogLine(std::time(nullptr), "up", "settings",
                                                                   "release_keys of this copy ignored"));
    }
    gui::useUiLanguage(settings.locale);
    os::setNetworkOptions({settings.proxy, settings.caFile});
    http::HttpUpdateTransport transport(settings.maxDownloadBytes);
    gui::ScreenMessageBoxes boxes;

    updater::UpdaterWindow* windowPointer = nullptr;
    updater::UpdaterWindow window(boxes, [&](updater::UpdateView& view) {
        try {
            updater::runUpdate({
                .view = view,
                .transport = transport,
                .store = store,
                .updateHost = settings.updateHost,
                .releaseKeys = protocol::configuredReleaseKeys(settings.releaseKeys),
                .log = [&logPath](const text::Text& line) { updater::appendToUpdateLog(logPath, line); },
                // A day at most, so that no setting overflows the clock.
                .startWatch =
                    std::chrono::seconds(std::min<std::uint64_t>(settings.startWatchSeconds, 86400)),
            });
        } catch (...) {
            // The requests fail without throwing; should anything else run out of memory or throw
            // whatever else, the run ends here: any exception that leaves a thread ends the process.
        }
        // The run is the whole life of the program: once the unit's program has been started, end.
        gui::postToGui(windowPointer, [] { QCoreApplication::exit(0); });
    });
    windowPointer = &window;
    window.show();
    application.exec();
    // Every way the run ends gives exit code 0.
    return 0;
}
