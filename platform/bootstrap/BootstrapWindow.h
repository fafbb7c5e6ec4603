// The small window the launcher shows while it fetches the missing updater "up.ryx". It starts the
// fetch on a worker thread as soon as it is created, and the fetch ends the program when it is done.
#pragma once

#include "common/gui/MessageBoxes.h"
#include "common/http/UpdateTransport.h"
#include "common/state/Settings.h"

#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QProgressBar;

namespace qiwu::platform {

// What the window takes from the program around it besides the settings and the message boxes; each
// may be left empty for the real one.
struct BootstrapCollaborators {
    // Starts a program from a command line without waiting; os::startProgram when empty.
    std::function<bool(std::string_view commandLine)> startProgram;
    // The network; the HTTP client when empty. Shared, as the fetch may outlive the window.
    std::shared_ptr<http::UpdateTransport> transport;
    // Ends the program, called on the GUI thread once the updater has been started;
    // QCoreApplication::exit(0) when empty.
    std::function<void()> endProgram;
};

class BootstrapWindow final : public QWidget {
public:
    // Create it with new and no parent: it shows itself at once, not modal, and starts the fetch on a
    // worker thread. It deletes itself when the user closes it, and the fetch deletes it before it
    // starts the updater; hold it in a QPointer to look at it later. The fetch goes on when the user closes
    // the window early, and the program does not end before the fetch does. boxes shows the download's
    // failure messages and must outlive the fetch (live as long as the program). When the download does
    // not match the manifest's digest, the label says so and the fetch waits until the user has closed
    // the window.
    BootstrapWindow(const state::Settings& settings, gui::MessageBoxes& boxes,
                    BootstrapCollaborators collaborators = {});
    BootstrapWindow(const BootstrapWindow&) = delete;
    BootstrapWindow& operator=(const BootstrapWindow&) = delete;

private:
    QLabel* m_label = nullptr;
    QProgressBar* m_progressBar = nullptr;
};

} // namespace qiwu::platform
