/*
 * Runs the window operations against a real X server and checks their effect over a separate
 * connection, so the code under test never vouches for itself. The windows belong either to child
 * programs, when something has to respond to a request, or to the test's own connection, when only
 * an id or a property matters. Requests made on the test's connection are flushed or synced before
 * another connection depends on them. What the window manager or a child does afterwards is polled
 * with a time limit, while failures are expected at once from the return value.
 */
#include "common/os/NativeWindows.h"

#include "common/os/UniqueHandle.h"

#include "tests/support/ChildProcess.h"
#include "tests/support/WaitFor.h"

// Before Xlib, whose None and Bool macros break GoogleTest's headers.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/utsname.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace qiwu::os {
namespace {

using namespace std::chrono_literals;

// The window manager answers asynchronously; every check on its work polls until this runs out.
constexpr auto settleTimeout = 5s;

bool waitFor(const auto& condition) {
    return test::waitFor(condition, settleTimeout);
}

struct Operation {
    const char* name;
    bool (*run)(WindowHandle);
};

// Both tests that expect failure loop over this table, so an operation added here is checked
// against bad handles and an absent display. localWindowProcess has its own test, as it returns an
// optional rather than a bool.
constexpr Operation allOperations[] = {
    {"isLiveWindow", isLiveWindow},
    {"postClose", postClose},
    {"showNormal", showNormal},
    {"deiconify", deiconify},
    {"activate", activate},
    {"restore", restore},
    {"raise", raise},
};

// The test's own connection, for looking at windows without going through the code under test.
class TestDisplay {
public:
    Display* get() const { return m_display.get(); }
    Window root() const { return DefaultRootWindow(get()); }

    // The window must still exist, because a BadWindow error on this connection goes to Xlib's
    // default handler, which ends the process. IsViewable needs every ancestor mapped as well, so
    // a window inside a hidden frame does not count as viewable.
    int mapState(Window window) const {
        XWindowAttributes attributes{};
        XGetWindowAttributes(get(), window, &attributes);
        return attributes.map_state;
    }

    Atom atom(const char* name) const { return XInternAtom(get(), name, False); }

    // The 32-bit items of a window property of the given type (windows, atoms), as the window manager
    // keeps its state in them (EWMH).
    std::vector<unsigned long> listProperty(Window window, const char* property, Atom itemType) const {
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long remaining = 0;
        unsigned char* data = nullptr;
        // Offset and length are in 32-bit units, so at most the first 1024 items are read. False
        // leaves the property in place.
        if (XGetWindowProperty(get(), window, atom(property), 0, 1024, False, itemType, &type, &format,
                               &count, &remaining, &data) != Success) {
            return {};
        }
        // Takes ownership before the checks below, so the early return frees the buffer too.
        const std::unique_ptr<unsigned char, os::ReleasedBy<XFree>> owned(data);
        // A missing property still yields Success, but with type None and format 0; it is this
        // test that turns it into an empty list.
        if (owned == nullptr || type != itemType || format != 32) {
            return {};
        }
        // Xlib hands 32-bit items back as longs.
        const auto* first = reinterpret_cast<const unsigned long*>(owned.get());
        // The count is in items, not bytes: a count of 3 gives three longs, 24 bytes where a long
        // has 8.
        return {first, first + count};
    }

    // None equals no real window id, so a poll comparing against a window simply goes on while the
    // property is missing or empty.
    Window activeWindow() const {
        const auto windows = listProperty(root(), "_NET_ACTIVE_WINDOW", XA_WINDOW);
        return windows.empty() ? None : windows.front();
    }

    // The window manager lists its windows bottom to top.
    Window topWindow() const {
        const auto windows = listProperty(root(), "_NET_CLIENT_LIST_STACKING", XA_WINDOW);
        return windows.empty() ? None : windows.back();
    }

    // An EWMH window manager keeps this property on the root window, so its presence stands for a
    // running manager.
    bool windowManagerRuns() const {
        return !listProperty(root(), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW).empty();
    }

    bool hasState(Window window, const char* state) const {
        const auto states = listProperty(window, "_NET_WM_STATE", XA_ATOM);
        return std::find(states.begin(), states.end(), atom(state)) != states.end();
    }

    // What a user's maximise button does: asks the window manager for both maximised states.
    void maximise(Window window) const {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = atom("_NET_WM_STATE");
        event.xclient.format = 32;
        event.xclient.data.l[0] = 1; // add
        // One message can carry two state atoms, so both directions are requested together.
        event.xclient.data.l[1] = static_cast<long>(atom("_NET_WM_STATE_MAXIMIZED_VERT"));
        event.xclient.data.l[2] = static_cast<long>(atom("_NET_WM_STATE_MAXIMIZED_HORZ"));
        // The EWMH source indication: 2 marks a direct user action, as from a pager.
        event.xclient.data.l[3] = 2;
        // Sent to the root window with these masks, the event reaches the client that manages the
        // root's children, which is the window manager.
        XSendEvent(get(), root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
        // Nothing here waits for an answer, so callers must poll hasState for the result.
        XFlush(get());
    }

private:
    // Opened from $DISPLAY when the fixture is built, and null if that fails. Later changes to the
    // variable do not affect this connection.
    std::unique_ptr<Display, os::ReleasedBy<XCloseDisplay>> m_display{XOpenDisplay(nullptr)};
};

using test::XWindowProcess;

class NativeWindowsTest : public ::testing::Test {
protected:
    // Outside CTest the test programs are looked for beside this one.
    static void SetUpTestSuite() {
        if (std::getenv("QIWU_TEST_BIN_DIR") == nullptr) {
            // The link leads to the running executable, so /build/bin/tests would give /build/bin.
            setenv("QIWU_TEST_BIN_DIR", std::filesystem::read_symlink("/proc/self/exe").parent_path().c_str(),
                   1);
        }
    }

    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so the tests use the display
        // without checking it again.
        ASSERT_NE(m_display.get(), nullptr)
            << "needs an X display: run it through tests/support/with-display.sh";
    }

    // Iconifying, maximising, activating and stacking are the window manager's work.
    void requireWindowManager() const {
        // The assertion returns from this helper only. Callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE to stop the test itself.
        ASSERT_TRUE(m_display.windowManagerRuns()) << "needs a window manager: with-display.sh starts icewm";
    }

    TestDisplay m_display;
};

TEST_F(NativeWindowsTest, CloseRequestEndsTheWindowsProgram) {
    XWindowProcess program("close me");
    ASSERT_NE(program.id, 0);
    EXPECT_TRUE(isLiveWindow(program.id));

    EXPECT_TRUE(postClose(program.id));
    EXPECT_EQ(program.process.waitForExit(settleTimeout), std::optional<int>(0));
    // The server drops the window once it notices the closed connection, which may be after the
    // exit has been seen, hence the poll.
    EXPECT_TRUE(waitFor([&] { return !isLiveWindow(program.id); }));
}

TEST_F(NativeWindowsTest, HandlesThatNameNoWindowFailEveryOperation) {
    const Window destroyed = XCreateSimpleWindow(m_display.get(), m_display.root(), 0, 0, 10, 10, 0, 0, 0);
    XDestroyWindow(m_display.get(), destroyed);
    // Waits until the server has carried out the destruction. A request still in the buffer would
    // leave the window alive for the operations' connections.
    XSync(m_display.get(), False);

    struct Case {
        const char* name;
        WindowHandle handle;
    };
    // X resource ids fit in 29 bits, at most 0x1FFFFFFF, so 0x60000001 cannot name anything. The
    // destroyed window covers an id that was valid a moment ago.
    const Case cases[] = {
        {"zero", 0},
        {"negative", -2},
        {"beyond the id space", 0x60000001},
        {"destroyed window", static_cast<WindowHandle>(destroyed)},
    };
    for (const Case& c : cases) {
        for (const Operation& operation : allOperations) {
            SCOPED_TRACE(std::string(c.name) + ", " + operation.name);
            // A stale id earns a BadWindow error; Xlib's default handling would end this process.
            EXPECT_FALSE(operation.run(c.handle));
        }
    }
}

// The process a window names is taken only from both of its properties, and only for this machine.
TEST_F(NativeWindowsTest, AWindowNamesItsProcessOnThisMachine) {
    utsname names{};
    ASSERT_EQ(uname(&names), 0);
    const std::string thisHost = names.nodename;
    struct Case {
        const char* name;
        // A long, because Xlib reads format 32 property data as an array of longs whatever their
        // size.
        std::optional<long> pid;
        std::optional<std::string> machine;
        std::optional<int> expected;
    };
    const Case cases[] = {
        {"process and this host", 4242, thisHost, 4242},
        {"another host", 4242, "elsewhere." + thisHost, std::nullopt},
        {"no host", 4242, std::nullopt, std::nullopt},
        {"no process", std::nullopt, thisHost, std::nullopt},
        {"process 0", 0, thisHost, std::nullopt},
        {"neither", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Display* display = m_display.get();
        const Window window = XCreateSimpleWindow(display, m_display.root(), 0, 0, 10, 10, 0, 0, 0);
        if (c.pid) {
            XChangeProperty(display, window, m_display.atom("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&*c.pid), 1);
        }
        if (c.machine) {
            XTextProperty machine{};
            char* text = const_cast<char*>(c.machine->c_str());
            ASSERT_NE(XStringListToTextProperty(&text, 1, &machine), 0);
            // Xlib allocated the text value. It is needed only until the property has been set,
            // and is freed at the end of this block.
            const std::unique_ptr<unsigned char, os::ReleasedBy<XFree>> owned(machine.value);
            XSetWMClientMachine(display, window, &machine);
        }
        // The lookup uses another connection, so the server must have the window and its
        // properties first.
        XSync(display, False);
        EXPECT_EQ(localWindowProcess(static_cast<WindowHandle>(window)), c.expected);
        XDestroyWindow(display, window);
        XSync(display, False);
        // Once the window is gone, even the case that gave 4242 must give nothing.
        EXPECT_EQ(localWindowProcess(static_cast<WindowHandle>(window)), std::nullopt);
    }

    XWindowProcess program("named");
    ASSERT_NE(program.id, 0);
    EXPECT_EQ(localWindowProcess(program.id), std::optional<int>(program.process.pid()));
}

// Global because an Xlib error handler is a plain function pointer and cannot capture a counter.
int g_errorsSeen = 0;
int countError(Display*, XErrorEvent*) {
    ++g_errorsSeen;
    return 0;
}

TEST_F(NativeWindowsTest, LeavesTheProcessErrorHandlerInPlace) {
    const Window destroyed = XCreateSimpleWindow(m_display.get(), m_display.root(), 0, 0, 10, 10, 0, 0, 0);
    XDestroyWindow(m_display.get(), destroyed);
    XSync(m_display.get(), False);

    g_errorsSeen = 0;
    const XErrorHandler original = XSetErrorHandler(countError);
    EXPECT_FALSE(raise(static_cast<WindowHandle>(destroyed)));
    // The failure on the operation's own connection is its business, not the handler's.
    EXPECT_EQ(g_errorsSeen, 0);
    // XSetErrorHandler returns the handler it replaces, so this one call restores the original and
    // shows that countError was still installed.
    EXPECT_EQ(XSetErrorHandler(original), countError);
}

TEST_F(NativeWindowsTest, BringsAnIconifiedWindowBack) {
    ASSERT_NO_FATAL_FAILURE(requireWindowManager());
    XWindowProcess program("iconify me");
    ASSERT_NE(program.id, 0);
    const auto window = static_cast<Window>(program.id);
    ASSERT_TRUE(waitFor([&] { return m_display.mapState(window) == IsViewable; }));

    // Each pass iconifies the window anew, so every operation starts from the same state.
    for (const Operation& operation : {Operation{"deiconify", deiconify}, Operation{"restore", restore},
                                       Operation{"showNormal", showNormal}}) {
        SCOPED_TRACE(operation.name);
        XIconifyWindow(m_display.get(), window, DefaultScreen(m_display.get()));
        XFlush(m_display.get());
        // Without this wait the last check of the pass could succeed on the state from before the
        // window was iconified.
        ASSERT_TRUE(waitFor([&] { return m_display.mapState(window) != IsViewable; }));

        EXPECT_TRUE(operation.run(program.id));
        EXPECT_TRUE(waitFor([&] { return m_display.mapState(window) == IsViewable; }));
    }
}

TEST_F(NativeWindowsTest, RestoreTakesAWindowOutOfTheMaximisedState) {
    ASSERT_NO_FATAL_FAILURE(requireWindowManager());
    XWindowProcess program("maximise me");
    ASSERT_NE(program.id, 0);
    const auto window = static_cast<Window>(program.id);
    m_display.maximise(window);
    ASSERT_TRUE(waitFor([&] {
        return m_display.hasState(window, "_NET_WM_STATE_MAXIMIZED_VERT") &&
               m_display.hasState(window, "_NET_WM_STATE_MAXIMIZED_HORZ");
    }));

    EXPECT_TRUE(restore(program.id));
    EXPECT_TRUE(waitFor([&] {
        return !m_display.hasState(window, "_NET_WM_STATE_MAXIMIZED_VERT") &&
               !m_display.hasState(window, "_NET_WM_STATE_MAXIMIZED_HORZ");
    }));
    // Leaving the maximised state must not hide the window.
    EXPECT_EQ(m_display.mapState(window), IsViewable);
}

TEST_F(NativeWindowsTest, ActivateAndRaiseBringAWindowToTheFront) {
    ASSERT_NO_FATAL_FAILURE(requireWindowManager());
    XWindowProcess first("first");
    XWindowProcess second("second");
    ASSERT_NE(first.id, 0);
    ASSERT_NE(second.id, 0);

    // Back and forth, so the active window and the top one must change whatever they were at the start.
    for (const WindowHandle target : {first.id, second.id, first.id}) {
        SCOPED_TRACE(target == first.id ? "first" : "second");
        EXPECT_TRUE(activate(target));
        EXPECT_TRUE(waitFor([&] { return m_display.activeWindow() == static_cast<Window>(target); }));
    }
    // Whichever window is on top at the start, the step from second to first has to change the
    // order.
    for (const WindowHandle target : {second.id, first.id}) {
        SCOPED_TRACE(target == first.id ? "first" : "second");
        EXPECT_TRUE(raise(target));
        EXPECT_TRUE(waitFor([&] { return m_display.topWindow() == static_cast<Window>(target); }));
    }
}

// Every operation opens the display named now, so a changed $DISPLAY takes effect at once.
TEST_F(NativeWindowsTest, WithoutADisplayEveryOperationFails) {
    const Window window = XCreateSimpleWindow(m_display.get(), m_display.root(), 0, 0, 10, 10, 0, 0, 0);
    XSync(m_display.get(), False);
    const auto handle = static_cast<WindowHandle>(window);
    const char* original = std::getenv("DISPLAY");
    ASSERT_NE(original, nullptr);
    // Copied because changing the environment can invalidate the pointer that getenv returned.
    const std::string display = original;

    // Looks for a display number with neither a socket nor a lock file: if X1000 exists, 1001 is
    // tried next.
    int missing = 1000;
    while (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(missing)) ||
           std::filesystem::exists("/tmp/.X" + std::to_string(missing) + "-lock")) {
        ++missing;
    }

    struct Case {
        const char* name;
        std::optional<std::string> display;
    };
    const Case cases[] = {
        {"DISPLAY unset", std::nullopt},
        {"a display that does not exist", ":" + std::to_string(missing)},
    };
    for (const Case& c : cases) {
        if (c.display) {
            setenv("DISPLAY", c.display->c_str(), 1);
        } else {
            unsetenv("DISPLAY");
        }
        for (const Operation& operation : allOperations) {
            SCOPED_TRACE(std::string(c.name) + ", " + operation.name);
            EXPECT_FALSE(operation.run(handle));
        }
        // The checks above are EXPECTs, so a failing one does not skip this and leave later tests
        // without a display.
        setenv("DISPLAY", display.c_str(), 1);
    }
    // The same handle with the display back: it was the display that was missing, not the window.
    EXPECT_TRUE(isLiveWindow(handle));
    XDestroyWindow(m_display.get(), window);
    XSync(m_display.get(), False);
}

} // namespace
} // namespace qiwu::os
