// The fetch of the missing updater (fetchUpdater) on a worker thread of its own, wired to the program
// around it: its progress and its verdict reach the bootstrap window while that is open, its messages
// the message boxes, and its end the program. The user may close the window long before the fetch ends.
#pragma once

#include "common/gui/MessageBoxes.h"
#include "common/http/UpdateTransport.h"
#include "common/protocol/ReleaseSignature.h"
#include "common/state/Settings.h"
#include "common/text/TextOps.h"
#include "platform/bootstrap/BootstrapWindow.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

class QEventLoopLocker;

namespace qiwu::platform {

struct FetchServices;

// What the run takes from the program around it besides the settings and the message boxes; each may
// be left empty for the real one.
struct BootstrapCollaborators {
    // Starts a program from a command line without waiting; os::startProgram when empty.
    std::function<bool(std::string_view commandLine)> startProgram;
    // The network; the HTTP client when empty. Shared, as the fetch may outlive the window.
    std::shared_ptr<http::UpdateTransport> transport;
    // Ends the program, called on the GUI thread once the updater has been started;
    // QCoreApplication::exit(0) when empty.
    std::function<void()> endProgram;
};

class BootstrapRun final {
public:
    // Takes the update host, the release keys and the current folder as they are now. boxes shows the
    // download's failure messages and must outlive the fetch (live as long as the program).
    BootstrapRun(const state::Settings& settings, gui::MessageBoxes& boxes,
                 BootstrapCollaborators collaborators = {});

    // On the GUI thread: starts the fetch on a worker thread, which takes the run along and removes
    // itself once it has run. The fetch deletes window before it starts the updater; it goes on when the
    // user closes the window early, and the program does not end before the fetch does. When the
    // download does not match the manifest's digest, the window says so and the fetch waits until the
    // user has closed it.
    void start(BootstrapWindow& window) &&;

private:
    // On the worker thread, the whole fetch.
    void fetch();
    FetchServices services();

    gui::MessageBoxes* m_boxes;
    BootstrapCollaborators m_collaborators;
    text::Text m_updateHost;
    std::optional<std::vector<protocol::PublicKey>> m_releaseKeys;
    text::Text m_folder;
    QPointer<BootstrapWindow> m_window;
    // Keeps the program running until the fetch ends it.
    std::shared_ptr<QEventLoopLocker> m_running;
};

} // namespace qiwu::platform
