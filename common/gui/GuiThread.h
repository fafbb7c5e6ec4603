// Handing work from a worker thread to the GUI thread. Widgets may only be touched on the thread that
// owns them, so a worker posts each change as a function to run there.
#pragma once

#include <QObject>

#include <functional>

namespace qiwu::gui {

// Runs change on the thread of context without waiting. Changes posted for the same context run in
// the order they were posted, also when they come from different threads one after the other. A
// change posted to a context that is destroyed before it runs is dropped.
void postToGui(QObject* context, std::function<void()> change);

// Runs work on the thread of context and returns once it has run: directly when the caller is on that
// thread, otherwise by waiting for that thread's event loop. The caller must not be the context's
// thread blocked elsewhere, or this waits forever.
void runOnGuiAndWait(QObject* context, const std::function<void()>& work);

} // namespace qiwu::gui
