// Windows of any process, by their X11 id. Ids cross processes as signed 32-bit decimal text; every
// question is asked of the X server at the moment of the call, on a connection to the display named by
// $DISPLAY that the call opens and closes, so no connection is kept that could go stale. Every
// operation fails quietly (false) for a handle of 0 or one outside the X id space, a window that has
// gone or a display that cannot be opened; X errors on that connection never reach the process's X
// error handler.
// A true result means the server accepted the request; the window manager carries out the requests
// addressed to it in its own time.
// On Windows the ids are window handles (HWND), whose significant bits fit in 32 as on X11; every
// question goes to the system at the moment of the call, and the same rules hold.
#pragma once

#include <cstdint>
#include <optional>

namespace qiwu::os {

using WindowHandle = std::int32_t;

// True when the handle names an existing window.
bool isLiveWindow(WindowHandle window);
// The process that owns the window by the window's own account: the id in its _NET_WM_PID, when its
// WM_CLIENT_MACHINE names this host, since a process id of another machine means nothing here. nullopt
// when either property is missing or malformed, and for a window that does not exist. The properties are
// set by the window's client (every common toolkit sets both), so this is a claim, not a proof.
std::optional<int> localWindowProcess(WindowHandle window);
// Asks the window to close (a WM_DELETE_WINDOW client message); does not wait. A window that does not
// take part in that protocol ignores the request.
bool postClose(WindowHandle window);

// The steps that bring a window back and to the front, each on its own so callers can compose them.
// Maps the window, so it is shown in its normal state.
bool showNormal(WindowHandle window);
// Takes the window out of the iconified (minimised) state.
bool deiconify(WindowHandle window);
// Asks the window manager to activate the window (_NET_ACTIVE_WINDOW), as a pager would, so that focus
// stealing prevention does not refuse it.
bool activate(WindowHandle window);
// Takes the window out of the minimised, maximised and hidden states.
bool restore(WindowHandle window);
// Raises the window above its siblings.
bool raise(WindowHandle window);

} // namespace qiwu::os
