// Which way the launcher's start goes, told from what it finds before its window is first shown. A
// plain function, so that every combination is decided the same way with or without a window.
#pragma once

#include <string_view>

namespace qiwu::platform {

// What the start finds.
struct StartFacts {
    // A live window of another copy of the launcher is registered under the launcher's key.
    bool copyRunning = false;
    // The launcher's command line after the program path (argumentsText).
    std::string_view argumentsText;
    // The updater lies in the current folder.
    bool updaterPresent = false;
};

enum class StartPath {
    GiveWay,   // another copy runs: bring its window back, tell the user, end
    Register,  // started by the updater: register the window under the launcher's key and stay
    HandOver,  // started by the user: write the run request, start the updater and end
    Bootstrap, // started by the user, no updater yet: write the run request and fetch the updater
};

StartPath decideStart(const StartFacts& facts);

} // namespace qiwu::platform
