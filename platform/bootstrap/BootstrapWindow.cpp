#include "platform/bootstrap/BootstrapWindow.h"

#include "common/gui/GuiText.h"
#include "common/gui/GuiThread.h"
#include "common/http/DownloadProgress.h"
#include "common/os/FileSystem.h"
#include "common/os/Process.h"
#include "common/text/TextOps.h"
#include "platform/bootstrap/FetchUpdater.h"

#include <QCoreApplication>
#include <QEventLoopLocker>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QThread>

#include <future>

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

BootstrapWindow::BootstrapWindow(const state::Settings& settings, gui::MessageBoxes& boxes,
                                 BootstrapCollaborators collaborators) {
    setObjectName(QStringLiteral("BootstrapWindow"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("正在更新程序必备文件"));
    // The position is the frame's, as a window is placed on the desktop; the size is the inside's, where
    // the controls are laid out.
    move(50, 50);
    setFixedSize(357, 168);

    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("label"));
    // The text's paragraphs are separated by CR LF pairs; a label breaks lines at a bare line feed.
    m_label->setText(QStringLiteral("正在更新：up.ryx 此文件是服务器自主升级检测程序\r\n\r\n"
                                    "如杀毒软件提示拦截请通过否则无法正常更新软件")
                         .replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    m_label->setGeometry(32, 24, 296, 40);

    m_progressBar = new QProgressBar(this);
    m_progressBar->setObjectName(QStringLiteral("progressBar"));
    m_progressBar->setGeometry(40, 96, 280, 21);
    m_progressBar->setRange(0, 10000);
    m_progressBar->setValue(0);

    show();

    if (!collaborators.transport) {
        collaborators.transport = std::make_shared<http::HttpUpdateTransport>(settings.maxDownloadBytes);
    }
    if (!collaborators.startProgram) {
        collaborators.startProgram = [](std::string_view commandLine) {
            return os::startProgram(commandLine);
        };
    }
    if (!collaborators.endProgram) {
        collaborators.endProgram = [] { QCoreApplication::exit(0); };
    }
    // Closing this window may close the program's last visible one, which would end the program in the
    // middle of the fetch; the lock keeps it running until the fetch itself ends it.
    auto running = std::make_shared<QEventLoopLocker>();

    const QPointer<BootstrapWindow> window(this);
    QThread* worker = QThread::create([window, boxes = &boxes, running,
                                       collaborators = std::move(collaborators),
                                       updateHost = settings.updateHost,
                                       releaseKeys = protocol::configuredReleaseKeys(settings.releaseKeys),
                                       folder = os::currentFolder()]() mutable {
        FetchServices services{
            *collaborators.transport, updateHost, folder, {}, {}, {}, {}, {}, {}, releaseKeys};
        services.showProgress = [window](std::int32_t contentLength, std::int32_t received,
                                         std::int32_t elapsedMs, std::int32_t sinceStart) {
            const int position = http::progressBarValue(
                http::progressPosition(contentLength, received, elapsedMs, sinceStart));
            postChange([window, position] {
                if (window) {
                    window->m_progressBar->setValue(position);
                }
            });
        };
        services.notify = [boxes](const text::Text& message) {
            if (QObject* context = guiContext()) {
                gui::showBoxFromAnyThread(*boxes, context, {gui::fromGbk(message), QStringLiteral("错误")});
            }
        };
        services.reportDigestMismatch = [window] {
            auto closed = std::make_shared<std::promise<void>>();
            std::future<void> seen = closed->get_future();
            if (QObject* context = guiContext()) {
                gui::runOnGuiAndWait(context, [window, closed] {
                    if (!window) {
                        closed->set_value();
                        return;
                    }
                    window->m_label->setText(QStringLiteral("up.ryx 校验失败，文件未写入。\n"
                                                            "请关闭此窗口，稍后重新启动本程序。"));
                    connect(window.data(), &QObject::destroyed, [closed] { closed->set_value(); });
                });
            } else {
                closed->set_value();
            }
            seen.wait();
        };
        services.destroyWindow = [window] {
            // Waited for, so that the window is gone before the updater's own window comes up.
            if (QObject* context = guiContext()) {
                gui::runOnGuiAndWait(context, [window] { delete window.data(); });
            }
        };
        services.startProgram = collaborators.startProgram;
        services.endProgram = [&running, end = collaborators.endProgram] {
            // The lock is let go on the GUI thread in the same step as the end, so nothing else can
            // stop the program in between.
            postChange([running = std::move(running), end]() mutable {
                running.reset();
                end();
            });
        };
        fetchUpdater(services);
    });
    // The thread outlives the window; it removes itself once it has run.
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

} // namespace qiwu::platform
