// The launcher's window chrome: its rounded outline, hiding it to the notification area, and the
// operations that find and revive a window of any process by its handle.
#pragma once

#include "common/os/NativeWindows.h"
#include "common/os/WindowOwner.h"
#include "common/state/StateStore.h"

#include <QRegion>

#include <cstdint>
#include <functional>
#include <string_view>

class QSize;
class QWidget;

namespace qiwu::platform {

// True exactly when the handle names an existing window.
bool isLiveWindow(os::WindowHandle window);
// True when the window exists and belongs to a program of the install folder, the folder of store's
// state file (os::isWindowOfFolder). The ids in the state file outlive their windows and the X server
// hands them to later clients, so a registered id is restored or raised only when this holds.
bool isWindowOfInstall(os::WindowHandle window, state::StateStore& store, os::ThisProcess thisProcess);

// The window-system steps that restoreWindow composes, one function each; the defaults are the real
// ones (common/os). A test hands in its own to see which steps run, since the window manager's outcome
// of some combinations cannot be told apart from the screen.
struct WindowSteps {
    std::function<bool(os::WindowHandle)> isLive = os::isLiveWindow;
    std::function<bool(os::WindowHandle)> showNormal = os::showNormal;
    std::function<bool(os::WindowHandle)> deiconify = os::deiconify;
    std::function<bool(os::WindowHandle)> activate = os::activate;
    std::function<bool(os::WindowHandle)> restore = os::restore;
    std::function<bool(os::WindowHandle)> raise = os::raise;
};

// Shows the window normally, takes it out of the minimised state, activates it and restores it; then
// raises it, unless first is 0 and second is not (no caller passes that). A handle of 0 or of a window
// that has gone does nothing. Whether the window manager complies is not checked.
void restoreWindow(os::WindowHandle window, std::int32_t first, std::int32_t second,
                   const WindowSteps& steps = WindowSteps{});

// The region of a window of the given size with its corners cut by ellipses of cornerSize × cornerSize
// pixels (at most the window's size; below 2 the corners stay square). squareCorners, when given, holds
// one byte per corner in the order top-left, top-right, bottom-left, bottom-right; a byte of 1 gives
// that corner back its full cornerSize square. Bytes missing from a short text count as not 1.
QRegion roundedRegion(const QSize& size, int cornerSize, std::string_view squareCorners = {});

// Gives the window the rounded region of its present size as its mask: outside it the window is not
// drawn and takes no input. A later resize keeps the mask as it is.
// frame, when given, holds at least 5 bytes: the thickness of the vertical strokes and of the
// horizontal strokes in pixels, then red, green and blue. The region's edge is then painted in that
// colour, above the window's children, by an overlay made now (a shorter frame text draws nothing).
void roundWindow(QWidget& window, int cornerSize, std::string_view squareCorners = {},
                 std::string_view frame = {});

// Makes the window invisible: it leaves the screen and the taskbar, while the process, its
// notification-area icon and all its state stay. Where no tray host runs, the icon cannot bring the
// window back, so the window is minimised instead and its taskbar entry does.
void hideToTray(QWidget& window);

} // namespace qiwu::platform
