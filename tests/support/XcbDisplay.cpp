/*
 * Wraps an XCB connection so that a failed request comes back as a value. open connects and finds
 * the root window; sendProtocol builds on atom and succeeded, so each message costs two round
 * trips, one for the WM_PROTOCOLS atom and one for the server's verdict on the event.
 */
#include "tests/support/XcbDisplay.h"

#include <cstring>

namespace qiwu::test {

xcb_atom_t XcbDisplay::atom(const char* name) const {
    const XcbOwned<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        get(), xcb_intern_atom(get(), 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

bool XcbDisplay::succeeded(xcb_void_cookie_t request) const {
    // The request must come from a _checked call, as the error of an unchecked one goes to the
    // event queue instead.
    const XcbOwned<xcb_generic_error_t> error(xcb_request_check(get(), request));
    return !error;
}

bool XcbDisplay::sendProtocol(xcb_window_t window, xcb_atom_t protocol, std::uint32_t second,
                              std::uint32_t third) const {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = atom("WM_PROTOCOLS");
    message.data.data32[0] = protocol;
    message.data.data32[1] = second;
    message.data.data32[2] = third;
    // With an empty event mask the server delivers the event to the client that created the
    // window, whatever that client has selected.
    return succeeded(xcb_send_event_checked(get(), 0, window, XCB_EVENT_MASK_NO_EVENT,
                                            reinterpret_cast<const char*>(&message)));
}

std::optional<XcbDisplay> XcbDisplay::open() {
    int screenNumber = 0;
    // xcb_connect returns a connection in an error state rather than none; it is freed all the same.
    XcbDisplay display{std::unique_ptr<xcb_connection_t, XcbDisconnect>(xcb_connect(nullptr, &screenNumber))};
    if (xcb_connection_has_error(display.get()) != 0) {
        return std::nullopt;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(display.get()));
    // The screen number comes from the display name: for ":0.1" it is 1, and the loop steps once,
    // to the second screen.
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) {
        xcb_screen_next(&screens);
    }
    if (screens.rem == 0) {
        return std::nullopt;
    }
    display.root = screens.data->root;
    return display;
}

} // namespace qiwu::test
