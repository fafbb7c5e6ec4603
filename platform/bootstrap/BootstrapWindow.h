// The small window the launcher shows while it fetches the missing updater "up.ryx": what is fetched
// and why, and a progress bar. The fetch is BootstrapRun's, on a thread of its own.
#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;

namespace qiwu::platform {

class BootstrapWindow final : public QWidget {
public:
    // Create it with new and no parent: it shows itself at once, not modal, and deletes itself when the
    // user closes it; hold it in a QPointer to look at it later.
    BootstrapWindow();
    BootstrapWindow(const BootstrapWindow&) = delete;
    BootstrapWindow& operator=(const BootstrapWindow&) = delete;

    // Moves the progress bar (range 0 to 10000).
    void setProgress(int position);
    // Tells the user that the download did not match the manifest and was not written, and to close
    // this window.
    void tellMismatch();

private:
    QLabel* m_label = nullptr;
    QProgressBar* m_progressBar = nullptr;
};

} // namespace qiwu::platform
