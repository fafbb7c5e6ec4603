// The launcher "platform": lists and starts the installed applications, shows the maker's catalogue
// and hands every update to the updater "up.ryx".
#include "common/gui/InstallFolder.h"
#include "platform/shell/StartRoutine.h"

int main(int argc, char** argv) {
    if (!qiwu::gui::enterInstallFolder(argc, argv))
        return 1;
    return qiwu::platform::runPlatform(argc, argv);
}
