#include "platform/desktop/TrayController.h"

#include "common/protocol/ApplicationKey.h"
#include "platform/desktop/DesktopWindows.h"

#include <QAction>
#include <QCoreApplication>
#include <QCursor>
#include <QMenu>
#include <QScreen>
#include <QWidget>

#include <utility>

namespace qiwu::platform {

std::optional<TrayEvent> trayEventOf(QSystemTrayIcon::ActivationReason reason) {
    switch (reason) {
    case QSystemTrayIcon::Trigger:
        return TrayEvent::Click;
    case QSystemTrayIcon::DoubleClick:
        return TrayEvent::DoubleClick;
    case QSystemTrayIcon::Context:
        return TrayEvent::Menu;
    case QSystemTrayIcon::MiddleClick:
    case QSystemTrayIcon::Unknown:
        break;
    }
    return std::nullopt;
}

TrayController::TrayController(QWidget& window, state::StateStore& store, gui::MessageBoxes& boxes,
                               std::function<void()> windowBack)
    : m_window(&window), m_store(store), m_boxes(boxes), m_windowBack(std::move(windowBack)),
      m_icon(new QSystemTrayIcon(this)), m_menu(new QMenu(&window)) {
    m_icon->setObjectName(QStringLiteral("trayIcon"));
    connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (const std::optional<TrayEvent> event = trayEventOf(reason)) {
            onTrayEvent(*event);
        }
    });

    m_menu->setObjectName(QStringLiteral("右击托盘"));
    m_menu->setTitle(QStringLiteral("右击托盘"));
    QAction* exit = m_menu->addAction(QStringLiteral("退出栖梧应用平台"));
    connect(exit, &QAction::triggered, this, [this] { confirmExit(); });

    // The window's going takes the icon with it, whoever destroys the window.
    connect(&window, &QObject::destroyed, this, [this] { removeIcon(); });
}

TrayController::~TrayController() {
    removeIcon();
}

void TrayController::addIcon() {
    if (m_window == nullptr || m_icon->isVisible()) {
        return;
    }
    m_icon->setIcon(m_window->windowIcon());
    m_icon->setToolTip(QStringLiteral("栖梧应用平台V1.1"));
    m_icon->show();
}

void TrayController::removeIcon() {
    m_icon->hide();
}

bool TrayController::iconShown() const {
    return m_icon->isVisible();
}

void TrayController::onTrayEvent(TrayEvent event) {
    switch (event) {
    case TrayEvent::Click:
    case TrayEvent::DoubleClick:
        bringWindowBack();
        break;
    case TrayEvent::Menu:
        if (m_menu != nullptr) {
            m_menu->popup(QCursor::pos() + QPoint(3, 3));
        }
        break;
    }
}

void TrayController::bringWindowBack() {
    if (m_window == nullptr) {
        return;
    }
    QWidget& window = *m_window;
    // A hidden window comes back where it was; a visible one, possibly minimised or maximised, or behind
    // other windows, is put back to its normal state in the middle of the screen.
    if (window.isVisible()) {
        if (window.isMinimized() || window.isMaximized()) {
            window.showNormal();
        }
        if (const QScreen* screen = window.screen()) {
            QRect placed = window.frameGeometry();
            placed.moveCenter(screen->availableGeometry().center());
            window.move(placed.topLeft());
        }
    }
    window.show();
    if (m_windowBack) {
        m_windowBack();
    }
    // Registered, this is the window itself, which thus comes to the front. A stale id that another
    // program's window holds by now is left alone.
    const os::WindowHandle registered = m_store.getHandle(protocol::launcherKey);
    if (isWindowOfInstall(registered, m_store, os::ThisProcess::Counts)) {
        restoreWindow(registered);
    }
}

void TrayController::confirmExit() {
    const gui::BoxRequest question{QStringLiteral("你确定要退出平台？退出平台后所有平台软件将会一同退出!"),
                                   QStringLiteral("平台退出提示"), gui::BoxIcon::Information,
                                   gui::BoxButtons::OkCancel};
    if (m_boxes.show(question) != gui::BoxAnswer::Ok) {
        return;
    }
    text::TextList keys;
    m_store.listHandleKeys(keys);
    // The applications' windows; "pt" names this launcher's own, which is passed over, since the
    // event loop ends below. The requests are only posted.
    for (const text::Text& key : keys) {
        closeRegisteredWindow(m_store, key);
    }
    removeIcon();
    QCoreApplication::exit(0);
}

} // namespace qiwu::platform
