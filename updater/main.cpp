// The updater "up.ryx": brings the launcher or one application up to date, then starts it.
#include "common/gui/GuiThread.h"
#include "common/gui/InstallFolder.h"
#include "common/gui/MessageBoxes.h"
#include "common/gui/UiLanguage.h"
#include "common/os/ProgramOptions.h"
#include "common/state/StateStore.h"
#include "updater/UpdaterProgram.h"
#include "updater/UpdaterWindow.h"

#include <QApplication>

int main(int argc, char** argv) {
    using namespace qiwu;
    if (const auto end = os::answerBeforeStart(argc, argv, updater::updaterDescription)) {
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
    const state::Settings settings = updater::loadUpdaterSettings();
    gui::useUiLanguage(settings.locale);
    gui::ScreenMessageBoxes boxes;

    updater::UpdaterWindow* windowPointer = nullptr;
    updater::UpdaterWindow window(boxes, [&](updater::UpdateView& view) {
        updater::runConfiguredUpdate(view, store, settings);
        // The run is the whole life of the program: once the unit's program has been started, end.
        gui::postToGui(windowPointer, [] { QCoreApplication::exit(0); });
    });
    windowPointer = &window;
    window.show();
    application.exec();
    // Every way the run ends gives exit code 0.
    return 0;
}
