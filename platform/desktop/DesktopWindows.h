// Windows on the desktop: the launcher's rounded outline, hiding it to the notification area, and the
// operations that find and revive a window of any process by its handle.
#pragma once

#include "common/os/NativeWindows.h"
#include "common/os/WindowOwner.h"
#include "common/state/StateStore.h"

#include <QRegion>

#include <string_view>

class QSize;
class QWidget;

namespace qiwu::platform {

// True when the window exists and belongs to a program of the install folder, the folder of store's
// state file (os::isWindowOfFolder). The ids in the state file outlive their windows and the X server
// hands them to later clients, so a registered id is restored or raised only when this holds.
bool isWindowOfInstall(os::WindowHandle window, state::StateStore& store, os::ThisProcess thisProcess);
// Asks the window registered under key in store to close when it is alive and belongs to another
// program of the install folder (isWindowOfInstall); otherwise does nothing. Does not wait.
void closeRegisteredWindow(state::StateStore& store, std::string_view key);

// Shows the window normally, takes it out of the minimised state, activates it, restores it and raises
// it. A handle of 0 or of a window that has gone does nothing. Whether the window manager complies is
// not checked.
void restoreWindow(os::WindowHandle window);

// The region of a window of the given size with its corners cut by ellipses of cornerSize × cornerSize
// pixels (at most the window's size; below 2 the corners stay square).
QRegion roundedRegion(const QSize& size, int cornerSize);

// Gives the window the rounded region of its present size as its mask: outside it the window is not
// drawn and takes no input. A later resize keeps the mask as it is.
void roundWindow(QWidget& window, int cornerSize);

// Makes the window invisible: it leaves the screen and the taskbar, while the process, its
// notification-area icon and all its state stay. Where no tray host runs, the icon cannot bring the
// window back, so the window is minimised instead and its taskbar entry does.
void hideToTray(QWidget& window);

} // namespace qiwu::platform
