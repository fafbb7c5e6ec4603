#include "common/os/NativeWindows.h"

#include <windows.h>

namespace qiwu::os {

// Window handles are the same in every process of a session, and their significant bits fit in 32
// (what the system itself relies on between 32- and 64-bit programs), so they cross processes as the
// same signed 32-bit text as on X11.

namespace {

HWND handleOf(WindowHandle window) {
    return reinterpret_cast<HWND>(static_cast<std::intptr_t>(window));
}

// A handle that names a window now: every operation first asks, so none goes to a handle the system
// has since given to nothing.
HWND liveWindow(WindowHandle window) {
    return window != 0 && IsWindow(handleOf(window)) ? handleOf(window) : nullptr;
}

} // namespace

bool isLiveWindow(WindowHandle window) {
    return liveWindow(window) != nullptr;
}

std::optional<int> localWindowProcess(WindowHandle window) {
    const HWND handle = liveWindow(window);
    DWORD process = 0;
    if (handle == nullptr || GetWindowThreadProcessId(handle, &process) == 0 || process == 0) {
        return std::nullopt;
    }
    // The system's own account, not a claim of the window's client as on X11.
    return static_cast<int>(process);
}

bool postClose(WindowHandle window) {
    const HWND handle = liveWindow(window);
    return handle != nullptr && PostMessageW(handle, WM_CLOSE, 0, 0);
}

bool showNormal(WindowHandle window) {
    const HWND handle = liveWindow(window);
    // ShowWindow returns the earlier visibility, not success.
    return handle != nullptr && (ShowWindow(handle, SW_SHOW), true);
}

bool deiconify(WindowHandle window) {
    const HWND handle = liveWindow(window);
    return handle != nullptr && (!IsIconic(handle) || (ShowWindow(handle, SW_RESTORE), true));
}

bool activate(WindowHandle window) {
    const HWND handle = liveWindow(window);
    // The system lets a process take the foreground only in some cases (it was last given input, or
    // the foreground process allows it); otherwise the window's button flashes instead. It is still
    // asked: the launcher's own start is such a case.
    return handle != nullptr && SetForegroundWindow(handle);
}

bool restore(WindowHandle window) {
    const HWND handle = liveWindow(window);
    return handle != nullptr && (ShowWindow(handle, SW_RESTORE), true);
}

bool raise(WindowHandle window) {
    const HWND handle = liveWindow(window);
    return handle != nullptr && SetWindowPos(handle, HWND_TOP, 0, 0, 0, 0,
                                             SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW | SWP_NOACTIVATE);
}

} // namespace qiwu::os
