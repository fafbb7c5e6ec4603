// Message boxes that a test answers: each box is remembered with the thread it was asked on, and
// answered at once with the answer set.
#pragma once

#include "common/gui/MessageBoxes.h"

#include <QCoreApplication>
#include <QThread>

#include <functional>
#include <vector>

namespace qiwu::test {

class RecordingBoxes final : public gui::MessageBoxes {
public:
    gui::BoxAnswer show(const gui::BoxRequest& request) override {
        requests.push_back(request);
        onGuiThread.push_back(QThread::currentThread() == qApp->thread());
        if (whileShown) {
            whileShown();
        }
        return answer;
    }

    gui::BoxAnswer answer = gui::BoxAnswer::Ok;
    // Runs while the box is up, before it is answered.
    std::function<void()> whileShown;
    std::vector<gui::BoxRequest> requests;
    std::vector<bool> onGuiThread;
};

} // namespace qiwu::test
