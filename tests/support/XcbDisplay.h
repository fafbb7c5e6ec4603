// The test display through XCB rather than Xlib: a failed request (BadWindow for a window that has
// gone) comes back as a value here, where Xlib would hand it to the process-wide error handler.
#pragma once

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <optional>

namespace qiwu::test {

struct XcbDisconnect {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};
struct XcbFree {
    void operator()(void* block) const { std::free(block); }
};
// A reply, error or event, which XCB allocates with malloc.
template <typename T> using XcbOwned = std::unique_ptr<T, XcbFree>;

// A connection to the display of DISPLAY and the root window of its screen.
struct XcbDisplay {
    std::unique_ptr<xcb_connection_t, XcbDisconnect> connection;
    xcb_window_t root = 0;

    xcb_connection_t* get() const { return connection.get(); }
    // The atom of name; XCB_ATOM_NONE when the server does not answer.
    xcb_atom_t atom(const char* name) const;
    // Waits for the server's answer to the request; true when it did not fail.
    bool succeeded(xcb_void_cookie_t request) const;
    // Sends window a WM_PROTOCOLS client message whose first value is protocol, then the others.
    bool sendProtocol(xcb_window_t window, xcb_atom_t protocol, std::uint32_t second = 0,
                      std::uint32_t third = 0) const;

    // Nothing when no display can be reached.
    static std::optional<XcbDisplay> open();
};

} // namespace qiwu::test
