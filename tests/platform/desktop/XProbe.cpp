/*
 * Asks the X server about windows over a connection of its own: their map state, their parent and
 * the root window's active-window property. The queries and iconify pass the display on unchecked,
 * so connected() must be true before they are called. Blocks that Xlib allocates for a reply go
 * into XBlock, which frees them with XFree on each return path.
 */
#include "tests/platform/desktop/XProbe.h"

#include "common/os/UniqueHandle.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace qiwu::test {

namespace {

Display* display(void* handle) {
    return static_cast<Display*>(handle);
}

template <typename Item> using XBlock = std::unique_ptr<Item, os::ReleasedBy<XFree>>;

} // namespace

void XProbe::CloseDisplay::operator()(void* handle) const {
    XCloseDisplay(display(handle));
}

XProbe::XProbe() : m_display(XOpenDisplay(nullptr)) {}

XProbe::~XProbe() = default;

void XProbe::iconify(std::int32_t window) {
    XIconifyWindow(display(m_display.get()), static_cast<Window>(window),
                   DefaultScreen(display(m_display.get())));
    // XIconifyWindow only queues its request and waits for no reply, so without the flush it could
    // sit in the output buffer.
    XFlush(display(m_display.get()));
}

bool XProbe::isViewable(std::int32_t window) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display(m_display.get()), static_cast<Window>(window), &attributes) == 0) {
        return false;
    }
    return attributes.map_state == IsViewable;
}

std::int32_t XProbe::activeWindow() {
    Display* x = display(m_display.get());
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    // Reads one 32-bit item from offset 0. A missing property also returns Success, but with type
    // None, which the later check turns into 0.
    if (XGetWindowProperty(x, DefaultRootWindow(x), XInternAtom(x, "_NET_ACTIVE_WINDOW", False), 0, 1, False,
                           XA_WINDOW, &type, &format, &count, &remaining, &data) != Success) {
        return 0;
    }
    const XBlock<unsigned char> owned(data);
    // Xlib hands 32-bit items back as longs.
    if (owned == nullptr || type != XA_WINDOW || format != 32 || count != 1) {
        return 0;
    }
    return static_cast<std::int32_t>(*reinterpret_cast<const unsigned long*>(owned.get()));
}

bool XProbe::isReparented(std::int32_t window) {
    Display* x = display(m_display.get());
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(x, static_cast<Window>(window), &root, &parent, &children, &count) == 0) {
        return false;
    }
    const XBlock<Window> owned(children);
    // A top-level window left alone has the root as its parent; inside a frame or tray the parent
    // is another window.
    return parent != root;
}

} // namespace qiwu::test
