// Looks at windows from the test's own X connection, without going through the code under test, and
// does what a user would do to them through the window manager. Kept apart from the Qt tests because
// Xlib's macros (None, Bool, ...) clash with Qt's headers.
#pragma once

#include <cstdint>
#include <memory>

namespace qiwu::test {

class XProbe {
public:
    XProbe();
    ~XProbe();
    XProbe(const XProbe&) = delete;
    XProbe& operator=(const XProbe&) = delete;

    bool connected() const { return m_display != nullptr; }
    // Minimises the window, as its minimise button would.
    void iconify(std::int32_t window);
    // Mapped and on screen.
    bool isViewable(std::int32_t window);
    // The window the window manager reports as active, 0 for none.
    std::int32_t activeWindow();
    // True once another client (a tray, a window manager's frame) has taken the window in as its child.
    bool isReparented(std::int32_t window);

private:
    // Xlib's Display, kept out of this header so that its users need not include Xlib.
    struct CloseDisplay {
        void operator()(void* display) const;
    };
    std::unique_ptr<void, CloseDisplay> m_display;
};

} // namespace qiwu::test
