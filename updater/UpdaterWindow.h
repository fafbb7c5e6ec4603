// The updater's only window: what is being fetched, a progress bar and a text box with the run's
// progress. It starts the worker thread once it is shown and refuses to be closed, since the run ends
// the program by itself when it is done.
#pragma once

#include "common/gui/MessageBoxes.h"
#include "updater/UpdateView.h"
#include "updater/UpdaterTexts.h"

#include <QWidget>

#include <functional>
#include <thread>

class QLabel;
class QPlainTextEdit;
class QProgressBar;

namespace qiwu::updater {

class UpdaterWindow final : public QWidget, public UpdateView {
public:
    // work runs on the worker thread once the window is first shown; it reports to this window
    // through its UpdateView side. boxes shows the message boxes of the window and of the work.
    UpdaterWindow(gui::MessageBoxes& boxes, std::function<void(UpdateView&)> work);
    // Waits for the worker thread. The work must have finished, or must not be waiting for a message
    // box, or this waits forever.
    ~UpdaterWindow() override;
    UpdaterWindow(const UpdaterWindow&) = delete;
    UpdaterWindow& operator=(const UpdaterWindow&) = delete;

    // UpdateView, callable from any thread: each change is posted to the window's thread and applied
    // there in the order of the calls.
    void appendStep(RunStep step) override;
    void showRefusal(protocol::Refusal refusal) override;
    void showFailure(const text::Text& reason) override;
    void hideWindow() override;
    void tellRolledBack() override;
    void tellUnitBroken() override;
    void tellFileBusy(const text::Text& fileName) override;
    void replaceProgressText(const text::Text& message) override;
    void showFileName(const text::Text& fileName) override;
    void showVersion(const text::Text& versionText) override;
    void showDigest(const text::Text& shortMd5) override;
    void setProgress(int position) override;
    // Shows the box on the window's thread; the calling worker waits until it is closed.
    void notify(const text::Text& message) override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // Shows the box on the window's thread; the calling worker waits until it is closed.
    void showBox(const texts::BoxText& box, gui::BoxIcon icon);
    // Adds the line at the end of the progress text box.
    void appendLine(const QString& line);

    gui::MessageBoxes& m_boxes;
    std::function<void(UpdateView&)> m_work;
    std::thread m_worker;
    QLabel* m_fileLabel = nullptr;
    QLabel* m_versionLabel = nullptr;
    QLabel* m_digestLabel = nullptr;
    QProgressBar* m_progressBar = nullptr;
    QPlainTextEdit* m_progressText = nullptr;
};

} // namespace qiwu::updater
