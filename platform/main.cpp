// The launcher "platform": lists and starts the installed applications, shows the maker's catalogue
// and hands every update to the updater "up.ryx".
#include "common/gui/InstallFolder.h"
#include "common/os/ProgramOptions.h"
#include "platform/shell/StartRoutine.h"

int main(int argc, char** argv) {
    if (const auto end = qiwu::os::answerBeforeStart(
            argc, argv,
            {"platform",
             "The Qiwu App Platform launcher: lists, installs and starts the seller's applications.",
             "Started by the user with no argument; the updater starts it with \"-ryx\"."})) {
        return *end;
    }
    // Every path of the launcher is built from the current folder, which must be the program's own.
    if (!qiwu::gui::enterInstallFolder(argc, argv)) {
        return 1;
    }
    return qiwu::platform::runPlatform(argc, argv);
}
