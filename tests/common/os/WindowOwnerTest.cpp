// Which process a window belongs to, and whether that process is a program of the install folder:
// real processes started from inside and outside a temporary install folder, and real X windows.
#include "common/os/WindowOwner.h"

#include "common/os/UniqueHandle.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WaitFor.h"

// Before Xlib, whose None and Bool macros break GoogleTest's headers.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace qiwu::os {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class WindowOwnerTest : public ::testing::Test {
protected:
    // Outside CTest the test programs are looked for beside this one.
    static void SetUpTestSuite() {
        if (std::getenv("QIWU_TEST_BIN_DIR") == nullptr) {
            setenv("QIWU_TEST_BIN_DIR", fs::read_symlink("/proc/self/exe").parent_path().c_str(), 1);
        }
    }

    void SetUp() override {
        fs::create_directories(m_application);
        fs::create_directories(m_sibling);
        // An application's program and a script of it, as an interpreter would run them.
        fs::copy_file("/bin/sleep", m_application / "notes.ryx");
        test::writeNative(m_application / "run.pl", "sleep 60;\n");
        test::writeNative(m_sibling / "run.pl", "sleep 60;\n");
    }

    // Runs command under bash in a process whose program name is marker, and waits until it carries
    // that name, so that what it runs is in place before anyone looks.
    std::unique_ptr<test::ChildProcess> startAs(const std::string& marker, const std::string& command) {
        auto process = std::make_unique<test::ChildProcess>("/bin/bash",
                                                            std::vector<std::string>{"-c", command, marker});
        EXPECT_TRUE(process->started());
        const fs::path cmdline = "/proc/" + std::to_string(process->pid()) + "/cmdline";
        EXPECT_TRUE(test::waitFor([&] { return test::readNative(cmdline).rfind(marker + '\0', 0) == 0; }));
        return process;
    }

    text::Text installFolder() const { return m_root / "install"; }

    test::TempFolder m_root;
    fs::path m_install = m_root.native() / "install";
    fs::path m_application = m_install / "app" / "notes";
    // Shares the install folder's name as a prefix, not as a folder.
    fs::path m_sibling = m_root.native() / "install-other";
};

TEST_F(WindowOwnerTest, AProcessRunsFromTheFolderByItsProgramItsFolderOrAnArgument) {
    const std::string application = m_application.string();
    struct Case {
        const char* name;
        std::string command; // "$0" is the process's own name
        bool runsFrom;
    };
    const Case cases[] = {
        {"program file inside", "cd / && exec -a \"$0\" '" + application + "/notes.ryx' 60", true},
        {"current folder inside", "cd '" + application + "' && exec -a \"$0\" /bin/sleep 60", true},
        {"the install folder itself as current folder",
         "cd '" + m_install.string() + "' && exec -a \"$0\" /bin/sleep 60", true},
        {"a script inside run by an interpreter",
         "cd / && exec -a \"$0\" /usr/bin/perl '" + application + "/run.pl'", true},
        {"a relative script path leading inside",
         "cd '" + m_root.native().string() + "' && exec -a \"$0\" /usr/bin/perl install/app/notes/run.pl",
         true},
        {"everything outside", "cd / && exec -a \"$0\" /bin/sleep 60", false},
        {"a folder sharing the name as a prefix",
         "cd '" + m_sibling.string() + "' && exec -a \"$0\" /usr/bin/perl '" + m_sibling.string() +
             "/run.pl'",
         false},
        {"an argument that leads out again",
         "cd / && exec -a \"$0\" /usr/bin/perl '" + m_install.string() + "/../install-other/run.pl'", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto process = startAs("window-owner-case", c.command);
        EXPECT_EQ(processRunsFrom(process->pid(), installFolder()), c.runsFrom);
    }
}

// The updater replaces an application's program file while it may run; the process still ran from
// the install folder.
TEST_F(WindowOwnerTest, AProgramFileReplacedWhileItRunsStillCounts) {
    const auto process =
        startAs("replaced", "cd / && exec -a \"$0\" '" + m_application.string() + "/notes.ryx' 60");
    fs::copy_file("/bin/sleep", m_application / "new.ryx");
    fs::rename(m_application / "new.ryx", m_application / "notes.ryx");
    ASSERT_NE(fs::read_symlink("/proc/" + std::to_string(process->pid()) + "/exe").string().find("(deleted)"),
              std::string::npos);
    EXPECT_TRUE(processRunsFrom(process->pid(), installFolder()));
}

TEST_F(WindowOwnerTest, NoProcessNoFolderNoAnswer) {
    int ended = 0;
    {
        test::ChildProcess quick("/bin/true");
        ASSERT_EQ(quick.waitForExit(), 0);
        ended = quick.pid();
    }
    const auto inside =
        startAs("inside", "cd '" + m_application.string() + "' && exec -a \"$0\" /bin/sleep 60");
    EXPECT_FALSE(processRunsFrom(ended, installFolder()));
    EXPECT_FALSE(processRunsFrom(0, installFolder()));
    EXPECT_FALSE(processRunsFrom(-1, installFolder()));
    EXPECT_FALSE(processRunsFrom(inside->pid(), m_root / "missing"));
    EXPECT_FALSE(processRunsFrom(inside->pid(), ""));
}

// The test's own connection, for a window of this very process that names itself as toolkits do.
class OwnWindow {
public:
    OwnWindow() {
        Display* display = m_display.get();
        if (display == nullptr) {
            return;
        }
        m_window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 10, 10, 0, 0, 0);
        utsname names{};
        uname(&names);
        XTextProperty machine{};
        char* host = names.nodename;
        XStringListToTextProperty(&host, 1, &machine);
        const std::unique_ptr<unsigned char, ReleasedBy<XFree>> owned(machine.value);
        XSetWMClientMachine(display, m_window, &machine);
        const long pid = getpid();
        XChangeProperty(display, m_window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
        XSync(display, False);
    }

    WindowHandle handle() const { return static_cast<WindowHandle>(m_window); }

private:
    std::unique_ptr<Display, ReleasedBy<XCloseDisplay>> m_display{XOpenDisplay(nullptr)};
    Window m_window = 0;
};

TEST_F(WindowOwnerTest, AWindowBelongsToTheFolderOfItsProcess) {
    test::XWindowProcess application("application", m_application.string());
    test::XWindowProcess unrelated("unrelated", "/");
    const OwnWindow own;
    ASSERT_NE(application.id, 0) << "needs an X display: run it through tests/support/with-display.sh";
    ASSERT_NE(unrelated.id, 0);
    ASSERT_NE(own.handle(), 0);

    struct Case {
        const char* name;
        WindowHandle window;
        bool counted;    // with ThisProcess::Counts
        bool notCounted; // with ThisProcess::DoesNotCount
    };
    const Case cases[] = {
        {"an application's window", application.id, true, true},
        {"an unrelated program's window", unrelated.id, false, false},
        {"a window of this process", own.handle(), true, false},
        {"no window", 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isWindowOfFolder(c.window, installFolder(), ThisProcess::Counts), c.counted);
        EXPECT_EQ(isWindowOfFolder(c.window, installFolder(), ThisProcess::DoesNotCount), c.notCounted);
    }
}

} // namespace
} // namespace qiwu::os
