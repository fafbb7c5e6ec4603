// The launcher "platform": lists and starts the installed applications, shows the maker's catalogue
// and hands every update to the updater "up.ryx".
#include "platform/shell/StartRoutine.h"

int main(int argc, char** argv) {
    return qiwu::platform::runPlatform(argc, argv);
}
