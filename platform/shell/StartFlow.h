// The launcher's start-up, once, between making the main window and first showing it: the branding on
// the window, the way the start goes (decideStart) and what that way does to the window, the state
// file and the programs around it.
#pragma once

#include "common/gui/MessageBoxes.h"
#include "common/state/Settings.h"
#include "common/state/StateStore.h"
#include "common/text/TextOps.h"
#include "platform/branding/BrandingRecord.h"
#include "platform/shell/StartDecision.h"

#include <functional>
#include <memory>
#include <string_view>

namespace qiwu::platform {

class MainWindow;

// What the start-up works with; every reference must outlive the start-up and any bootstrap window it
// shows.
struct StartServices {
    state::StateStore& store;
    gui::MessageBoxes& boxes;
    const state::Settings& settings;
    // Loaded here, for the window to show.
    BrandingRecord& branding;
    text::Text programFileName; // the launcher's own file name, kept at start
    text::Text argumentsText;   // the launcher's command line after the program path
    // Starts a program from a command line without waiting for it; false when it could not start.
    std::function<bool(std::string_view)> startProgram;
};

enum class StartOutcome { Stay, End };

class StartFlow final {
public:
    StartFlow(MainWindow& window, StartServices services);

    // Once, before the window is first shown. End: this process is to end with exit code 0 without
    // showing the window (a running copy was found, or the updater took over).
    StartOutcome run();

    // True once the bootstrap window has asked the program to end. The request may come while a
    // message box of the start-up runs its own event loop, which the request ends instead of the
    // program's; the start routine then must not enter the message loop at all.
    bool endRequested() const { return *m_endRequested; }

private:
    // Follows the path that the start took for this launcher's own start (not GiveWay).
    StartOutcome follow(StartPath path);
    void showBootstrap();

    MainWindow& m_window;
    StartServices m_services;
    // Shared with the fetch, which may outlive the start-up.
    std::shared_ptr<bool> m_endRequested = std::make_shared<bool>(false);
};

} // namespace qiwu::platform
