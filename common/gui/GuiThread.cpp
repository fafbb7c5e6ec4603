#include "common/gui/GuiThread.h"

#include <QThread>

namespace qiwu::gui {

void postToGui(QObject* context, std::function<void()> change) {
    // A queued call becomes an event in the context thread's queue; events of one queue are delivered
    // in the order they were posted, which is what keeps the texts and labels in the run's order.
    QMetaObject::invokeMethod(context, std::move(change), Qt::QueuedConnection);
}

void runOnGuiAndWait(QObject* context, const std::function<void()>& work) {
    if (QThread::currentThread() == context->thread()) {
        work();
        return;
    }
    QMetaObject::invokeMethod(context, work, Qt::BlockingQueuedConnection);
}

} // namespace qiwu::gui
