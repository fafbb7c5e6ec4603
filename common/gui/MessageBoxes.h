// Message boxes behind a seam: the programs ask a MessageBoxes object for a box, and a test hands in
// its own object that records the request and answers at once instead of waiting for a user.
#pragma once

#include <QObject>
#include <QString>

namespace qiwu::gui {

enum class BoxIcon { None, Information, Warning, Critical, Question };
enum class BoxButtons { Ok, YesNo, OkCancel };
enum class BoxAnswer { Ok, Yes, No, Cancel };
// Task: blocks the program's own windows. System: as far as the desktop allows, stays above every
// window until answered (X11 has no true system-modal box).
enum class BoxModality { Task, System };

struct BoxRequest {
    QString message;
    QString title; // empty gives the application's name
    BoxIcon icon = BoxIcon::None;
    BoxButtons buttons = BoxButtons::Ok;
    BoxModality modality = BoxModality::Task;

    bool operator==(const BoxRequest&) const = default;
};

class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    // Shows the box, owned by no window, and returns the user's answer once it is closed. Called on
    // the GUI thread; see showBoxFromAnyThread for workers.
    virtual BoxAnswer show(const BoxRequest& request) = 0;
};

// Real boxes on the screen.
class ScreenMessageBoxes final : public MessageBoxes {
public:
    BoxAnswer show(const BoxRequest& request) override;
};

// Shows the box through boxes on the thread of context (the GUI thread) and waits until it is closed,
// also when called from a worker thread.
BoxAnswer showBoxFromAnyThread(MessageBoxes& boxes, QObject* context, const BoxRequest& request);

} // namespace qiwu::gui
