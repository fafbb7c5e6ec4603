/*
 * Asks the X server about windows over a connection that lives as long as the object, so a test
 * sees the server's state and not the toolkit's. The queries share this connection and need it
 * open. A query that fails gives false or 0.
 */
#include "tests/platform/chrome/XProbe.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace qiwu::test {

namespace {

Display* display(void* handle) {
    return static_cast<Display*>(handle);
}

} // namespace

XProbe::XProbe() : m_display(XOpenDisplay(nullptr)) {}

XProbe::~XProbe() {
    if (m_display != nullptr)
        XCloseDisplay(display(m_display));
}

void XProbe::iconify(std::int32_t window) {
    XIconifyWindow(display(m_display), static_cast<Window>(window), DefaultScreen(display(m_display)));
    // Requests wait in Xlib's buffer; without the flush the window might stay up while the test
    // waits.
    XFlush(display(m_display));
}

bool XProbe::isViewable(std::int32_t window) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display(m_display), static_cast<Window>(window), &attributes) == 0)
        return false;
    // Viewable also requires each ancestor to be mapped, so a window inside a hidden frame does
    // not count.
    return attributes.map_state == IsViewable;
}

std::int32_t XProbe::activeWindow() {
    Display* x = display(m_display);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    std::int32_t active = 0;
    if (XGetWindowProperty(x, DefaultRootWindow(x), XInternAtom(x, "_NET_ACTIVE_WINDOW", False), 0, 1, False,
                           XA_WINDOW, &type, &format, &count, &remaining, &data) == Success &&
        data != nullptr) {
        // Xlib hands 32-bit items back as longs.
        if (type == XA_WINDOW && format == 32 && count == 1)
            active = static_cast<std::int32_t>(*reinterpret_cast<const unsigned long*>(data));
        XFree(data);
    }
    return active;
}

bool XProbe::isReparented(std::int32_t window) {
    Display* x = display(m_display);
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(x, static_cast<Window>(window), &root, &parent, &children, &count) == 0)
        return false;
    if (children != nullptr)
        XFree(children);
    // The parent stops being the root once a window manager's frame or a tray takes the window in.
    return parent != root;
}

} // namespace qiwu::test
