// The launcher's life in the notification area: the tray icon of the main window with its tip, what
// a click on it does, the hidden tray menu, and the confirmed exit that also closes every program
// registered in the state file.
#pragma once

#include "common/gui/MessageBoxes.h"
#include "common/state/StateStore.h"

#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>

#include <functional>
#include <optional>

class QMenu;
class QWidget;

namespace qiwu::platform {

// What the user does to the tray icon that the launcher answers.
enum class TrayEvent {
    Click,       // left button
    DoubleClick, // left button, twice
    Menu,        // right button or the context-menu key
};

// The tray event of the icon's activation as Qt reports it; none for the others (the middle button).
// The X11 tray reports a click on the press of the button, not on its release.
std::optional<TrayEvent> trayEventOf(QSystemTrayIcon::ActivationReason reason);

class TrayController final : public QObject {
public:
    // The tray piece of window, which must have its icon (QWidget::windowIcon) by the time addIcon runs.
    // Makes the hidden menu "右击托盘" as a child of window, with its one item "退出栖梧应用平台". store
    // and boxes must outlive this object; window may go first, and its going removes the icon.
    // windowBack, when given, runs each time a click has brought the window back, before it is brought
    // to the front: the window turns to the page it comes back on.
    TrayController(QWidget& window, state::StateStore& store, gui::MessageBoxes& boxes,
                   std::function<void()> windowBack = {});
    ~TrayController() override;
    TrayController(const TrayController&) = delete;
    TrayController& operator=(const TrayController&) = delete;

    // Shows the notification-area icon with the window's icon and the tip "栖梧应用平台V1.1". There is
    // at most one: adding it again changes nothing.
    void addIcon();
    void removeIcon();
    bool iconShown() const;

    // Click and double click: the window comes back (moved to the centre of the screen when it was
    // visible, where it was when it was hidden), windowBack runs, and the window registered under "pt"
    // is restored and brought to the front when it belongs to a program of the install folder. Menu: the tray
    // menu pops up just below and right of the pointer.
    void onTrayEvent(TrayEvent event);

    // Asks whether to exit. On OK every window registered in section "jb" that still exists and belongs
    // to another program of the install folder is asked to close (closeRegisteredWindow), in file
    // order, the icon goes and the event loop ends with exit code 0; the registrations stay. On Cancel
    // nothing happens.
    void confirmExit();

private:
    void bringWindowBack();

    QPointer<QWidget> m_window;
    state::StateStore& m_store;
    gui::MessageBoxes& m_boxes;
    std::function<void()> m_windowBack;
    QSystemTrayIcon* m_icon = nullptr;
    QPointer<QMenu> m_menu;
};

} // namespace qiwu::platform
