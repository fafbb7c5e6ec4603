#include "tests/support/WindowPing.h"

#include "tests/support/XcbDisplay.h"

#include <poll.h>

namespace qiwu::test {

bool pingWindow(std::int32_t handle, std::chrono::milliseconds timeout) {
    const std::optional<XcbDisplay> display = XcbDisplay::open();
    if (!display) {
        return false;
    }
    xcb_connection_t* const c = display->get();
    const xcb_window_t root = display->root;
    const auto window = static_cast<xcb_window_t>(handle);
    const xcb_atom_t protocols = display->atom("WM_PROTOCOLS");
    const xcb_atom_t ping = display->atom("_NET_WM_PING");

    // The pong goes to the clients that select substructure events on the root window, or, from Qt's
    // windows, structure events; the selection is in force once the server has answered, before the
    // ping is sent.
    const std::uint32_t rootEvents = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    if (!display->succeeded(xcb_change_window_attributes_checked(c, root, XCB_CW_EVENT_MASK, &rootEvents))) {
        return false;
    }
    // The window manager may ping the window too; the stamp tells this ping's pong from the others.
    static std::uint32_t lastStamp = 0x51A7;
    const std::uint32_t stamp = ++lastStamp;
    if (!display->sendProtocol(window, ping, stamp, window)) {
        return false;
    }

    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        while (const XcbOwned<xcb_generic_event_t> event{xcb_poll_for_event(c)}) {
            // The top bit marks an event that a client sent.
            if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE) {
                continue;
            }
            const auto* pong = reinterpret_cast<const xcb_client_message_event_t*>(event.get());
            if (pong->window == root && pong->type == protocols && pong->data.data32[0] == ping &&
                pong->data.data32[1] == stamp && pong->data.data32[2] == window) {
                return true;
            }
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd socket{xcb_get_file_descriptor(c), POLLIN, 0};
        if (xcb_connection_has_error(c) != 0 || left.count() <= 0 ||
            poll(&socket, 1, static_cast<int>(left.count())) < 0) {
            return false;
        }
    }
}

} // namespace qiwu::test
