// Stands in for another program's window: opens a top-level X window titled by the first argument
// ("x test window" when there is none), prints its id in decimal once the window is on screen, and
// exits with 0 when the window is asked to close (WM_DELETE_WINDOW). It answers pings (_NET_WM_PING)
// by sending them back to the root window, so a test can tell when it has handled everything sent to
// it before. A second argument names the folder to run in. Like the windows of every common toolkit,
// the window names its process and machine (_NET_WM_PID, WM_CLIENT_MACHINE). Exits with 1 without a
// display or when the folder cannot be entered.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
    const char* title = argc > 1 ? argv[1] : "x test window";
    if (argc > 2 && chdir(argv[2]) != 0) {
        std::perror("x_test_window: cannot enter the folder");
        return 1;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "x_test_window: cannot open the display\n");
        return 1;
    }
    const int screen = DefaultScreen(display);
    const Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, 320, 200, 1,
                                              BlackPixel(display, screen), WhitePixel(display, screen));
    XStoreName(display, window, title);
    // Sets WM_CLIENT_MACHINE (to this host's name) among the standard properties.
    XSetWMProperties(display, window, nullptr, nullptr, argv, argc, nullptr, nullptr, nullptr);
    const long pid = getpid();
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
    const Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    const Atom ping = XInternAtom(display, "_NET_WM_PING", False);
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    Atom supported[] = {deleteWindow, ping};
    XSetWMProtocols(display, window, supported, 2);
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
        } else if (event.type == ClientMessage && event.xclient.message_type == protocols) {
            const auto protocol = static_cast<Atom>(event.xclient.data.l[0]);
            if (protocol == deleteWindow) {
                break;
            }
            if (protocol == ping) {
                // The pong: the same message, addressed to the root window, for the window manager and
                // whoever else listens there.
                event.xclient.window = RootWindow(display, screen);
                XSendEvent(display, event.xclient.window, False,
                           SubstructureNotifyMask | SubstructureRedirectMask, &event);
                XFlush(display);
            }
        }
    }
    XDestroyWindow(display, window);
    XCloseDisplay(display);
    return 0;
}
