#include "tests/support/WindowPing.h"

#include <poll.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace qiwu::test {

namespace {

// On XCB rather than Xlib: a failed request (BadWindow for a window that has gone) comes back as a
// value here, where Xlib would hand it to the process-wide error handler.
struct Disconnect {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};
struct Free {
    void operator()(void* block) const { std::free(block); }
};
using Connection = std::unique_ptr<xcb_connection_t, Disconnect>;
// A reply, error or event, which XCB allocates with malloc.
template <typename T> using Owned = std::unique_ptr<T, Free>;

xcb_atom_t internAtom(xcb_connection_t* connection, const char* name) {
    const Owned<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
        nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// Waits for the server's answer to the request; true when it did not fail.
bool succeeded(xcb_connection_t* connection, xcb_void_cookie_t request) {
    const Owned<xcb_generic_error_t> error(xcb_request_check(connection, request));
    return !error;
}

} // namespace

bool pingWindow(std::int32_t handle, std::chrono::milliseconds timeout) {
    int screenNumber = 0;
    // xcb_connect returns a connection in an error state rather than none; it is freed all the same.
    const Connection connection(xcb_connect(nullptr, &screenNumber));
    xcb_connection_t* const c = connection.get();
    if (xcb_connection_has_error(c) != 0) {
        return false;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) {
        xcb_screen_next(&screens);
    }
    if (screens.rem == 0) {
        return false;
    }
    const xcb_window_t root = screens.data->root;
    const auto window = static_cast<xcb_window_t>(handle);
    const xcb_atom_t protocols = internAtom(c, "WM_PROTOCOLS");
    const xcb_atom_t ping = internAtom(c, "_NET_WM_PING");

    // The pong goes to the clients that select substructure events on the root window, or, from Qt's
    // windows, structure events; the selection is in force once the server has answered, before the
    // ping is sent.
    const std::uint32_t rootEvents = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    if (!succeeded(c, xcb_change_window_attributes_checked(c, root, XCB_CW_EVENT_MASK, &rootEvents))) {
        return false;
    }
    // The window manager may ping the window too; the stamp tells this ping's pong from the others.
    static std::uint32_t lastStamp = 0x51A7;
    const std::uint32_t stamp = ++lastStamp;
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = protocols;
    message.data.data32[0] = ping;
    message.data.data32[1] = stamp;
    message.data.data32[2] = window;
    if (!succeeded(c, xcb_send_event_checked(c, 0, window, XCB_EVENT_MASK_NO_EVENT,
                                             reinterpret_cast<const char*>(&message)))) {
        return false;
    }

    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        while (const Owned<xcb_generic_event_t> event{xcb_poll_for_event(c)}) {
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
