// The launcher's life in the notification area: the tray icon of the main window with its tip, what
// a click on it does, the hidden tray menu, and the confirmed exit that also closes every program
// registered in the state file.
#pragma once

#include "common/gui/MessageBoxes.h"
#include "common/state/StateStore.h"

#include <QObject>
#include <QPointer>

class QMenu;
class QSystemTrayIcon;
class QWidget;

namespace qiwu::platform {

// Tray event types, as the main window receives them from its icon.
enum TrayEvent : int {
    TrayClick = 1,       // left button
    TrayDoubleClick = 2, // left button, twice
    TrayMenu = 3,        // right button or the context-menu key
};

class TrayController final : public QObject {
public:
    // The tray piece of window, which must have its icon (QWidget::windowIcon) by the time addIcon runs.
    // Makes the hidden menu "右击托盘" as a child of window, with its one item "退出栖梧应用平台". store
    // and boxes must outlive this object; window may go first, and its going removes the icon.
    TrayController(QWidget& window, state::StateStore& store, gui::MessageBoxes& boxes);
    ~TrayController() override;
    TrayController(const TrayController&) = delete;
    TrayController& operator=(const TrayController&) = delete;

    // Shows the notification-area icon with the window's icon and the tip "栖梧应用平台V1.1". There is
    // at most one: adding it again changes nothing.
    void addIcon();
    void removeIcon();
    bool iconShown() const;

    // Types 1 and 2: the window comes back (moved to the centre of the screen when it was visible, where
    // it was when it was hidden), on the installed-applications page of its page container "选择夹1",
    // and the window registered under "pt" is restored and brought to the front when it belongs to a
    // program of the install folder. Type 3: the tray menu pops up just below and right of the pointer.
    // Any other type: nothing.
    void onTrayEvent(int type);

    // Asks whether to exit. On OK every window registered in section "jb" that still exists and belongs
    // to another program of the install folder is asked to close (StateStore::closeRegistered), in file
    // order, the icon goes and the event loop ends with exit code 0; the registrations stay. On Cancel
    // nothing happens.
    void confirmExit();

private:
    void bringWindowBack();

    QPointer<QWidget> m_window;
    state::StateStore& m_store;
    gui::MessageBoxes& m_boxes;
    QSystemTrayIcon* m_icon = nullptr;
    QPointer<QMenu> m_menu;
};

} // namespace qiwu::platform
