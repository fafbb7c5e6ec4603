// The updater "up.ryx" on Windows: brings the launcher or one application up to date, then starts it.
#include "common/os/FileSystem.h"
#include "common/os/InstallFolder.h"
#include "common/os/ProgramOptions.h"
#include "common/state/StateStore.h"
#include "updater/UpdaterProgram.h"
#include "updater/UpdaterWindowWin32.h"

int main(int argc, char** argv) {
    using namespace qiwu;
    if (const auto end = os::answerBeforeStart(argc, argv, updater::updaterDescription)) {
        return *end;
    }
    // Every path of the run is built from the current folder, which must be the launcher's folder
    // that holds "up.ryx", whatever folder the starter was in. Besides "--version" and "--help",
    // the command line is not looked at.
    if (const std::optional<os::FolderRefusal> refusal = os::enterInstallFolder()) {
        updater::showStandaloneBox({refusal->message, refusal->title}, MB_ICONERROR);
        return 1;
    }
    state::StateStore store;
    const state::Settings settings = updater::loadUpdaterSettings();
    updater::UpdaterWindow window(
        [&](updater::UpdateView& view) { updater::runConfiguredUpdate(view, store, settings); });
    // Every way the run ends gives exit code 0; a window that cannot be made leaves nothing to run in,
    // and the log says why.
    if (!window.run()) {
        updater::logUpdaterLine("window", "could not be made, " + os::lastErrorText());
        return 1;
    }
    return 0;
}
