#include "common/os/NativeWindows.h"

#include "common/os/UniqueHandle.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/utsname.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace qiwu::os {

namespace {

// The connection to the X server named by $DISPLAY, opened for one operation and closed with it, so
// no connection is kept that could go stale when the server restarts.
using XDisplay = std::unique_ptr<Display, ReleasedBy<XCloseDisplay>>;

// A block that Xlib allocated for a reply.
template <typename Item> using XBlock = std::unique_ptr<Item, ReleasedBy<XFree>>;

// Xlib reports a failed request (BadWindow for a window that has gone) through one process-wide
// handler whose default prints the error and exits the process. While a trap lives, errors on its
// connection are recorded instead, and errors on any other connection (the GUI toolkit's, say) go on
// to the handler that was there before; that handler is put back when the trap ends. The handler is
// process-wide, so traps are taken one at a time.
class ErrorTrap {
public:
    explicit ErrorTrap(Display* display) : m_lock(s_mutex) {
        s_display = display;
        s_failed = false;
        s_previous = XSetErrorHandler(&ErrorTrap::record);
    }
    ~ErrorTrap() {
        // Errors for requests still in flight would otherwise reach the previous handler.
        XSync(s_display, False);
        XSetErrorHandler(s_previous);
        s_display = nullptr;
        s_previous = nullptr;
    }
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

    // Errors arrive only after the server has answered, so this waits for every request sent so far.
    // True when none of them failed.
    bool succeeded() {
        XSync(s_display, False);
        return !s_failed;
    }

private:
    static int record(Display* display, XErrorEvent* error) {
        if (display == s_display) {
            s_failed = true;
            return 0;
        }
        return s_previous != nullptr ? s_previous(display, error) : 0;
    }

    static inline std::mutex s_mutex;
    static inline Display* s_display = nullptr;
    static inline bool s_failed = false;
    static inline XErrorHandler s_previous = nullptr;

    std::lock_guard<std::mutex> m_lock;
};

// X ids have their top three bits clear; 0 is None. Anything else cannot name a window, and asking the
// server about it would only earn an error.
bool couldBeWindow(WindowHandle handle) {
    return handle > 0 && (static_cast<std::uint32_t>(handle) >> 29) == 0;
}

struct Target {
    Display* display;
    Window window;
    Window root;
};

// Runs `send` for a window that exists at the moment of the call, on a connection of its own, and
// reports whether the server accepted every request. The window can still go between the check and
// the requests; the trap turns that into false as well.
template <typename Send> bool onLiveWindow(WindowHandle handle, Send&& send) {
    if (!couldBeWindow(handle)) {
        return false;
    }
    const XDisplay display(XOpenDisplay(nullptr));
    if (!display) {
        return false;
    }
    ErrorTrap trap(display.get());
    const auto window = static_cast<Window>(handle);
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display.get(), window, &attributes) == 0) {
        return false;
    }
    std::forward<Send>(send)(Target{display.get(), window, attributes.root});
    return trap.succeeded();
}

Atom atom(Display* display, const char* name) {
    return XInternAtom(display, name, False);
}

// A 32-bit client message about the window.
XEvent clientMessage(const Target& target, Atom type, long l0, long l1 = 0, long l2 = 0, long l3 = 0) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.display = target.display;
    event.xclient.window = target.window;
    event.xclient.message_type = type;
    event.xclient.format = 32;
    event.xclient.data.l[0] = l0;
    event.xclient.data.l[1] = l1;
    event.xclient.data.l[2] = l2;
    event.xclient.data.l[3] = l3;
    return event;
}

// Requests to the window manager go to the root window with these masks, so that the manager, which
// holds SubstructureRedirect there, receives them (EWMH).
void sendToWindowManager(const Target& target, XEvent event) {
    XSendEvent(target.display, target.root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

// Source indication of EWMH messages: a pager, which window managers obey at once; a request that
// says it comes from an application (1) may be turned down by focus-stealing prevention.
constexpr long sourcePager = 2;
constexpr long netWmStateRemove = 0;

void removeStates(const Target& target, const char* first, const char* second = nullptr) {
    const long secondAtom = second != nullptr ? static_cast<long>(atom(target.display, second)) : 0;
    sendToWindowManager(target, clientMessage(target, atom(target.display, "_NET_WM_STATE"), netWmStateRemove,
                                              static_cast<long>(atom(target.display, first)), secondAtom,
                                              sourcePager));
}

// The single 32-bit item of a CARDINAL property; nullopt when the property is missing or of another
// shape.
std::optional<unsigned long> cardinalProperty(const Target& target, const char* name) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(target.display, target.window, atom(target.display, name), 0, 1, False,
                           XA_CARDINAL, &type, &format, &count, &remaining, &data) != Success) {
        return std::nullopt;
    }
    const XBlock<unsigned char> owned(data);
    // Xlib hands 32-bit items back as longs.
    if (owned == nullptr || type != XA_CARDINAL || format != 32 || count != 1) {
        return std::nullopt;
    }
    return *reinterpret_cast<const unsigned long*>(owned.get());
}

// The 8-bit text of WM_CLIENT_MACHINE as its client stored it (a host name is plain ASCII).
std::optional<std::string> clientMachine(const Target& target) {
    XTextProperty property{};
    if (XGetWMClientMachine(target.display, target.window, &property) == 0) {
        return std::nullopt;
    }
    const XBlock<unsigned char> value(property.value);
    if (value == nullptr || property.format != 8) {
        return std::nullopt;
    }
    return std::string(reinterpret_cast<const char*>(value.get()), property.nitems);
}

// The host name as Xlib and the toolkits write it into WM_CLIENT_MACHINE.
std::string thisHost() {
    utsname names{};
    return uname(&names) == 0 ? std::string(names.nodename) : std::string{};
}

} // namespace

bool isLiveWindow(WindowHandle window) {
    return onLiveWindow(window, [](const Target&) {});
}

std::optional<int> localWindowProcess(WindowHandle window) {
    std::optional<int> process;
    const bool asked = onLiveWindow(window, [&process](const Target& target) {
        const std::optional<unsigned long> pid = cardinalProperty(target, "_NET_WM_PID");
        const std::optional<std::string> machine = clientMachine(target);
        const std::string host = thisHost();
        if (pid && *pid > 0 && *pid <= static_cast<unsigned long>(std::numeric_limits<int>::max()) &&
            machine && !host.empty() && *machine == host) {
            process = static_cast<int>(*pid);
        }
    });
    return asked ? process : std::nullopt;
}

bool postClose(WindowHandle window) {
    return onLiveWindow(window, [](const Target& target) {
        // A window that does not list WM_DELETE_WINDOW in its WM_PROTOCOLS ignores this, as the
        // protocol intends; no window is destroyed behind its owner's back.
        XEvent event =
            clientMessage(target, atom(target.display, "WM_PROTOCOLS"),
                          static_cast<long>(atom(target.display, "WM_DELETE_WINDOW")), CurrentTime);
        XSendEvent(target.display, target.window, False, NoEventMask, &event);
    });
}

bool showNormal(WindowHandle window) {
    return onLiveWindow(window, [](const Target& target) { XMapWindow(target.display, target.window); });
}

bool deiconify(WindowHandle window) {
    return onLiveWindow(window, [](const Target& target) {
        // Mapping an iconic window is how a client asks to leave the iconic state (ICCCM). Window
        // managers that keep minimisation only as _NET_WM_STATE_HIDDEN get the removal too; those that
        // treat that state as their own ignore it.
        XMapRaised(target.display, target.window);
        removeStates(target, "_NET_WM_STATE_HIDDEN");
    });
}

bool activate(WindowHandle window) {
    return onLiveWindow(window, [](const Target& target) {
        // No window of ours is active to name as the requester (third field 0).
        sendToWindowManager(target, clientMessage(target, atom(target.display, "_NET_ACTIVE_WINDOW"),
                                                  sourcePager, CurrentTime, 0));
    });
}

bool restore(WindowHandle window) {
    return onLiveWindow(window, [](const Target& target) {
        removeStates(target, "_NET_WM_STATE_HIDDEN");
        removeStates(target, "_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ");
        XMapWindow(target.display, target.window);
    });
}

bool raise(WindowHandle window) {
    return onLiveWindow(window, [](const Target& target) { XRaiseWindow(target.display, target.window); });
}

} // namespace qiwu::os
