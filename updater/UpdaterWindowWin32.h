// The updater's only window on Windows, in plain Win32: what is being fetched, a progress bar and a
// text box with the run's progress. It starts the worker thread once it is shown and refuses to be
// closed, since the run ends the program by itself when it is done.
#pragma once

#include "updater/UpdateView.h"
#include "updater/UpdaterTexts.h"

#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <windows.h>

namespace qiwu::updater {

class UpdaterWindow final : public UpdateView {
public:
    // work runs on the worker thread once the window is shown; it reports to this window through its
    // UpdateView side.
    explicit UpdaterWindow(std::function<void(UpdateView&)> work);
    ~UpdaterWindow() override;
    UpdaterWindow(const UpdaterWindow&) = delete;
    UpdaterWindow& operator=(const UpdaterWindow&) = delete;

    // Shows the window, runs the work and the window's messages until the work has returned, then
    // closes the window. False when the window could not be made (the work then never runs).
    bool run();

    // UpdateView, callable from any thread: each change is posted to the window's thread and applied
    // there in the order of the calls.
    void appendStep(RunStep step) override;
    void replaceProgressText(const text::Text& message) override;
    void showFileName(const text::Text& fileName) override;
    void showVersion(const text::Text& versionText) override;
    void showDigest(const text::Text& shortMd5) override;
    void setProgress(int position) override;
    void showRefusal(protocol::Refusal refusal) override;
    void showFailure(const text::Text& reason) override;
    void hideWindow() override;
    // The boxes are shown on the window's thread; the calling worker waits until they are closed.
    void tellRolledBack() override;
    void tellUnitBroken() override;
    void tellFileBusy(const text::Text& fileName) override;
    void notify(const text::Text& message) override;

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
    bool createControls();
    // Queues a change for the window's thread and wakes it.
    void post(std::function<void()> change);
    void applyPostedChanges();
    void appendLine(std::wstring line);
    void setLabel(HWND label, std::string_view caption, const text::Text& value);
    void showBoxAndWait(std::wstring message, std::wstring title, UINT icon);
    int scaled(int pixels) const;

    std::function<void(UpdateView&)> m_work;
    std::thread m_worker;
    HWND m_window = nullptr;
    HWND m_fileLabel = nullptr;
    HWND m_versionLabel = nullptr;
    HWND m_digestLabel = nullptr;
    HWND m_progressBar = nullptr;
    HWND m_progressText = nullptr;
    HFONT m_font = nullptr;
    int m_dpi = 96;
    std::mutex m_changesMutex;
    std::deque<std::function<void()>> m_changes;
};

// A box owned by no window, for what the program tells before it has a window (UTF-8 texts).
void showStandaloneBox(const texts::BoxText& box, UINT icon);

} // namespace qiwu::updater
