/*
 * Finds a window by its title and asks it to close, over one X connection that lasts for the whole
 * wait. Each poll reads the root window's client list afresh and then the titles of the listed
 * windows until one matches, so a window that appears late is still found.
 */
#include "tests/support/WindowClose.h"

#include "tests/support/WaitFor.h"
#include "tests/support/XcbDisplay.h"

#include <vector>

namespace qiwu::test {

namespace {

// The value of a property of window as bytes or 32-bit items; empty when it has none.
template <typename Item>
std::vector<Item> propertyOf(const XcbDisplay& display, xcb_window_t window, xcb_atom_t property) {
    // The limit of 4096 counts 32-bit units, so at most 16384 bytes come back: 4096 window ids, or
    // 16384 bytes of a title.
    const XcbOwned<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        display.get(),
        xcb_get_property(display.get(), 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 4096), nullptr));
    // A failed request, as for a window that has gone since the list was read, counts as a
    // property without a value.
    if (!reply) {
        return {};
    }
    const auto* items = static_cast<const Item*>(xcb_get_property_value(reply.get()));
    const auto count = static_cast<std::size_t>(xcb_get_property_value_length(reply.get())) / sizeof(Item);
    return std::vector<Item>(items, items + count);
}

} // namespace

bool closeWindowTitled(const std::string& title, std::chrono::milliseconds timeout) {
    const std::optional<XcbDisplay> display = XcbDisplay::open();
    if (!display) {
        return false;
    }
    const xcb_atom_t clients = display->atom("_NET_CLIENT_LIST");
    const xcb_atom_t name = display->atom("_NET_WM_NAME");
    const xcb_atom_t deleteWindow = display->atom("WM_DELETE_WINDOW");
    return waitFor(
        [&] {
            for (const std::uint32_t window : propertyOf<std::uint32_t>(*display, display->root, clients)) {
                const std::vector<char> windowName = propertyOf<char>(*display, window, name);
                if (std::string(windowName.begin(), windowName.end()) == title) {
                    // A failed send returns false, which makes waitFor poll again rather than end
                    // the wait.
                    return display->sendProtocol(window, deleteWindow);
                }
            }
            return false;
        },
        timeout);
}

} // namespace qiwu::test
