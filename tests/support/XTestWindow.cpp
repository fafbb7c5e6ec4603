// Stands in for another program's window: opens a top-level X window titled by the first argument
// ("x test window" when there is none), prints its id in decimal once the window is on screen, and
// exits with 0 when the window is asked to close (WM_DELETE_WINDOW). Exits with 1 without a display.
#include <X11/Xlib.h>

#include <cstdio>

int main(int argc, char** argv) {
    const char* title = argc > 1 ? argv[1] : "x test window";
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "x_test_window: cannot open the display\n");
        return 1;
    }
    const int screen = DefaultScreen(display);
    const Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, 320, 200, 1,
                                              BlackPixel(display, screen), WhitePixel(display, screen));
    XStoreName(display, window, title);
    Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    XSetWMProtocols(display, window, &deleteWindow, 1);
    XSelectInput(display, window, StructureNotifyMask);
    XMapWindow(display, window);

    // The id is printed only once the window is mapped (by the window manager, when there is one), so
    // a test that reads it can act on a window that is already shown.
    bool announced = false;
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MapNotify && !announced) {
            std::printf("%lu\n", window);
            std::fflush(stdout);
            announced = true;
        } else if (event.type == ClientMessage && event.xclient.message_type == protocols &&
                   static_cast<Atom>(event.xclient.data.l[0]) == deleteWindow) {
            break;
        }
    }
    XDestroyWindow(display, window);
    XCloseDisplay(display);
    return 0;
}
