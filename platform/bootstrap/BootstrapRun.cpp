#include "platform/bootstrap/BootstrapRun.h"

#include "common/gui/GuiText.h"
#include "common/gui/GuiThread.h"
#include "common/http/DownloadProgress.h"
#include "common/os/FileSystem.h"
#include "common/os/Process.h"
#include "platform/bootstrap/FetchUpdater.h"

#include <QCoreApplication>
#include <QEventLoopLocker>
#include <QThread>

#include <future>
#include <utility>

namespace qiwu::platform {

namespace {

// The worker speaks to the GUI thread through the application object rather than the window: the
// window may be gone (closed by the user) long before the fetch is done, and a box asked for through a
// deleted window would never be shown.
QObject* guiContext() {
    return QCoreApplication::instance();
}

void postChange(std::function<void()> change) {
    if (QObject* context = guiContext()) {
        gui::postToGui(context, std::move(change));
    }
}

} // namespace

BootstrapRun::BootstrapRun(const state::Settings& settings, gui::MessageBoxes& boxes,
                           BootstrapCollaborators collaborators)
    : m_boxes(&boxes), m_collaborators(std::move(collaborators)), m_updateHost(settings.updateHost),
      m_releaseKeys(protocol::configuredReleaseKeys(settings.releaseKeys)), m_folder(os::currentFolder()) {
    if (!m_collaborators.transport) {
        m_collaborators.transport = std::make_shared<http::HttpUpdateTransport>(settings.maxDownloadBytes);
    }
    if (!m_collaborators.startProgram) {
        m_collaborators.startProgram = [](std::string_view commandLine) {
            return os::startProgram(commandLine);
        };
    }
    if (!m_collaborators.endProgram) {
        m_collaborators.endProgram = [] { QCoreApplication::exit(0); };
    }
}

void BootstrapRun::start(BootstrapWindow& window) && {
    m_window = &window;
    // Closing the window may close the program's last visible one, which would end the program in the
    // middle of the fetch; the lock keeps it running until the fetch itself ends it.
    m_running = std::make_shared<QEventLoopLocker>();
    QThread* worker = QThread::create([run = std::move(*this)]() mutable { run.fetch(); });
    // The thread outlives the window; it removes itself once it has run.
    QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

void BootstrapRun::fetch() {
    fetchUpdater(services());
}

FetchServices BootstrapRun::services() {
    const QPointer<BootstrapWindow> window = m_window;
    return {
        .transport = *m_collaborators.transport,
        .updateHost = m_updateHost,
        .folder = m_folder,
        .showProgress =
            [window](std::int32_t contentLength, std::int32_t received, std::int32_t elapsedMs,
                     std::int32_t sinceStart) {
                const int position = http::progressBarValue(
                    http::progressPosition(contentLength, received, elapsedMs, sinceStart));
                postChange([window, position] {
                    if (window) {
                        window->setProgress(position);
                    }
                });
            },
        .notify =
            [boxes = m_boxes](const text::Text& message) {
                if (QObject* context = guiContext()) {
                    gui::showBoxFromAnyThread(*boxes, context,
                                              {gui::fromGbk(message), QStringLiteral("错误")});
                }
            },
        .reportDigestMismatch =
            [window] {
                auto closed = std::make_shared<std::promise<void>>();
                std::future<void> seen = closed->get_future();
                if (QObject* context = guiContext()) {
                    gui::runOnGuiAndWait(context, [window, closed] {
                        if (!window) {
                            closed->set_value();
                            return;
                        }
                        window->tellMismatch();
                        QObject::connect(window.data(), &QObject::destroyed,
                                         [closed] { closed->set_value(); });
                    });
                } else {
                    closed->set_value();
                }
                seen.wait();
            },
        .destroyWindow =
            [window] {
                // Waited for, so that the window is gone before the updater's own window comes up.
                if (QObject* context = guiContext()) {
                    gui::runOnGuiAndWait(context, [window] { delete window.data(); });
                }
            },
        .startProgram = m_collaborators.startProgram,
        .endProgram =
            [this] {
                // The lock is let go on the GUI thread in the same step as the end, so nothing else can
                // stop the program in between.
                postChange([running = std::move(m_running), end = m_collaborators.endProgram]() mutable {
                    running.reset();
                    end();
                });
            },
        .releaseKeys = m_releaseKeys,
    };
}

} // namespace qiwu::platform
