// The real launcher program at the two ends of its life, under an X display with a window manager and
// its tray, driven by mouse and keys as a person would: a user start without the updater fetches it
// from the update server on a free loopback port and hands over to it; the tray menu's exit closes every
// registered window of the install folder after the user's confirmation, and leaves everything running
// when they cancel, also while the launcher is hidden.
#include "common/os/NativeWindows.h"
#include "tests/platform/shell/PlatformProcess.h"
#include "tests/support/DemoServerProcess.h"
#include "tests/support/Records.h"
#include "tests/support/WaitFor.h"
#include "tests/support/WindowPing.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace qiwu::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class PlatformLifecycleTest : public PlatformProcessFixture {
protected:
    // The update server's tree: the updater's manifest at /app/up/1.txt, made by the release tool, and
    // the updater itself (the recording test program) at the address the manifest names.
    bool publishUpdater(const std::string& origin) {
        const fs::path folder = m_tree / "files" / "up";
        fs::create_directories(folder);
        fs::create_directories(m_tree / "app" / "up");
        fs::copy_file(test::testProgram("record_args"), folder / "up.ryx");
        const std::string command = "'" + environment("QIWU_BIN_DIR") + "/qiwu-release' --updater '" +
                                    folder.string() + "' http://" + origin + "/files/up/ '" +
                                    (m_tree / "app" / "up" / "1.txt").string() + "' 2>&1; echo status $?";
        const std::string output = run(command);
        EXPECT_NE(output.find("status 0"), std::string::npos) << output;
        return fs::exists(m_tree / "app" / "up" / "1.txt");
    }

    const fs::path m_tree = m_root.native() / "tree";
};

bool logged(const std::vector<std::string>& lines, const std::string& start) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.rfind(start, 0) == 0; });
}

TEST_F(PlatformLifecycleTest, UserStartWithoutTheUpdaterFetchesItAndHandsOver) {
    fs::create_directories(m_tree);
    test::DemoServerProcess server(m_tree);
    ASSERT_GT(server.port(), 0) << "the server did not start";
    const std::string origin = server.host();
    // The panes keep pointing where nothing listens.
    writeSettings(origin, m_nowhere);
    ASSERT_TRUE(publishUpdater(origin));
    // The server is held still until the window has been seen: the kernel queues the launcher's
    // connection, and the fetch goes on once the server runs again.
    ASSERT_EQ(kill(server.process().pid(), SIGSTOP), 0);
    std::unique_ptr<test::ChildProcess> launcher = start({});

    const std::optional<std::string> window = waitForWindow("正在更新程序必备文件");
    EXPECT_TRUE(window.has_value());
    if (window) {
        const std::string geometry = run("xwininfo -id " + *window);
        EXPECT_NE(geometry.find("Width: 357"), std::string::npos) << geometry;
        EXPECT_NE(geometry.find("Height: 168"), std::string::npos) << geometry;
        keepScreenshot("PlatformBootstrapWindow.png");
    }
    EXPECT_TRUE(launcher->running());
    EXPECT_FALSE(fs::exists(m_install / "up.ryx"));
    ASSERT_EQ(kill(server.process().pid(), SIGCONT), 0);

    EXPECT_EQ(launcher->waitForExit(60s), 0);
    EXPECT_TRUE(windowsTitled("正在更新程序必备文件").empty());
    const std::vector<std::string> lines = server.requests();
    std::ostringstream log;
    for (const std::string& line : lines) {
        log << line << '\n';
    }
    EXPECT_TRUE(logged(lines, "GET /app/up/1.txt 200")) << log.str();
    EXPECT_TRUE(logged(lines, "GET /files/up/up.ryx 2")) << log.str();

    // The run request came before the window, and the updater fetched was written whole and can run.
    EXPECT_EQ(iniValue(stateFile(), "wm", "run"), "pt");
    EXPECT_EQ(iniValue(stateFile(), "wm", "name"), "platform");
    const fs::path updater = m_install / "up.ryx";
    ASSERT_TRUE(fs::exists(updater));
    EXPECT_EQ(test::readNative(updater), test::readNative(test::testProgram("record_args")));
    EXPECT_EQ(access(updater.c_str(), X_OK), 0);
    // It ran in the install folder with the one argument "-ryx".
    const std::string record = test::recordedText(m_record, 10s);
    ASSERT_FALSE(record.empty()) << "the updater was not started";
    EXPECT_EQ(record.substr(0, record.find('\t')), m_install.string());
    EXPECT_NE(record.find("\t-ryx\t\n"), std::string::npos) << record;
}

// A window id that no client of the display holds: a registration whose window has gone.
constexpr std::int32_t staleWindow = 0x3fe00042;

class PlatformTrayExitTest : public PlatformProcessFixture {
protected:
    // Two applications' windows, a stale entry and the window of an unrelated program that was handed
    // an ended application's id, registered before the launcher registers itself.
    void registerApplications() {
        ASSERT_NE(m_first.id, 0);
        ASSERT_NE(m_second.id, 0);
        ASSERT_NE(m_unrelated.id, 0);
        ASSERT_FALSE(os::isLiveWindow(staleWindow));
        test::writeNative(m_install / "ryxtx.ini", "[jb]\r\nfirst=" + std::to_string(m_first.id) +
                                                       "\r\ngone=" + std::to_string(staleWindow) +
                                                       "\r\nended=" + std::to_string(m_unrelated.id) +
                                                       "\r\nsecond=" + std::to_string(m_second.id) + "\r\n");
    }

    // The applications run in the install folder, the unrelated program outside it.
    test::XWindowProcess m_first{"first application", m_install.string()};
    test::XWindowProcess m_second{"second application", m_install.string()};
    test::XWindowProcess m_unrelated{"editor", "/tmp"};
};

TEST_F(PlatformTrayExitTest, ConfirmedExitClosesTheRegisteredWindowsAndEnds) {
    ASSERT_NO_FATAL_FAILURE(registerApplications());
    std::unique_ptr<test::ChildProcess> launcher;
    const std::string window = startRegistered(launcher);
    ASSERT_FALSE(window.empty());
    ASSERT_EQ(iniValue(stateFile(), "jb", "pt"), window);

    ASSERT_NO_FATAL_FAILURE(chooseExitFromTrayMenu("PlatformTrayMenu.png"));
    EXPECT_TRUE(confirmBox("平台退出提示"));

    EXPECT_EQ(m_first.process.waitForExit(20s), 0);
    EXPECT_EQ(m_second.process.waitForExit(20s), 0);
    EXPECT_EQ(launcher->waitForExit(30s), 0);
    // A close request of the launcher, which has ended, reached the server before this ping: once the
    // unrelated program has answered the ping, it would have handled that request.
    EXPECT_TRUE(test::pingWindow(m_unrelated.id));
    EXPECT_TRUE(m_unrelated.process.running());
    // No registration is removed.
    EXPECT_EQ(iniValue(stateFile(), "jb", "gone"), std::to_string(staleWindow));
    EXPECT_EQ(iniValue(stateFile(), "jb", "pt"), window);
}

TEST_F(PlatformTrayExitTest, CancelledExitLeavesEverythingRunning) {
    ASSERT_NO_FATAL_FAILURE(registerApplications());
    std::unique_ptr<test::ChildProcess> launcher;
    const std::string window = startRegistered(launcher);
    ASSERT_FALSE(window.empty());

    ASSERT_NO_FATAL_FAILURE(chooseExitFromTrayMenu("PlatformTrayMenu.png"));
    EXPECT_TRUE(closeBox("平台退出提示"));

    // The menu asks again: the launcher has come back from the first answer, and whatever that answer
    // did has been done. Close requests that it posted reached the server before these pings, so the
    // applications that answer them would have ended.
    ASSERT_NO_FATAL_FAILURE(chooseExitFromTrayMenu("PlatformTrayMenu.png"));
    ASSERT_TRUE(waitForWindow("平台退出提示").has_value());
    EXPECT_TRUE(test::pingWindow(m_first.id));
    EXPECT_TRUE(test::pingWindow(m_second.id));
    EXPECT_TRUE(launcher->running());
    EXPECT_TRUE(m_first.process.running());
    EXPECT_TRUE(m_second.process.running());
    EXPECT_TRUE(os::isLiveWindow(std::stoi(window)));
    EXPECT_TRUE(trayIcon().has_value());

    // Still all there: the launcher ends by the same menu, and the windows with it.
    EXPECT_TRUE(confirmBox("平台退出提示"));
    EXPECT_EQ(launcher->waitForExit(30s), 0);
    EXPECT_EQ(m_first.process.waitForExit(20s), 0);
    EXPECT_EQ(m_second.process.waitForExit(20s), 0);
}

// Hidden to the tray, the launcher has no visible window left: closing the exit question with Cancel
// must not end it, nor must closing the purchase window. It ends by its own ways out, here a close
// request to its main window.
class PlatformHiddenTest : public PlatformProcessFixture {
protected:
    // Hides the launcher's window with its hide button on the title strip, in front of other windows.
    static void hide(const std::string& window) {
        run("xdotool windowactivate --sync " + window + " 2>/dev/null");
        clickIn(window, 1001, 22);
        ASSERT_TRUE(test::waitFor([&] { return !isViewable(window); }));
    }

    // The tray icon is there and its menu's exit asks; the question is closed without OK, and the
    // launcher and its icon are still there. Each round proves that the one before left them.
    void cancelExitFromTheTray(const std::unique_ptr<test::ChildProcess>& launcher) {
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            ASSERT_NO_FATAL_FAILURE(chooseExitFromTrayMenu("PlatformHiddenTrayMenu.png"));
            ASSERT_TRUE(closeBox("平台退出提示"));
        }
        EXPECT_TRUE(launcher->running());
        EXPECT_TRUE(trayIcon().has_value());
    }

    static void endByCloseRequest(const std::string& window,
                                  const std::unique_ptr<test::ChildProcess>& launcher) {
        EXPECT_TRUE(os::postClose(std::stoi(window)));
        EXPECT_EQ(launcher->waitForExit(30s), 0);
    }
};

TEST_F(PlatformHiddenTest, CancelledExitKeepsTheHiddenLauncher) {
    std::unique_ptr<test::ChildProcess> launcher;
    const std::string window = startRegistered(launcher);
    ASSERT_FALSE(window.empty());
    ASSERT_NO_FATAL_FAILURE(hide(window));
    ASSERT_NO_FATAL_FAILURE(cancelExitFromTheTray(launcher));
    endByCloseRequest(window, launcher);
}

TEST_F(PlatformHiddenTest, ClosingThePurchaseWindowKeepsTheHiddenLauncher) {
    // The catalogue page: one element named "ryxpay" over the whole pane, served on a free port that
    // the settings name as the site host.
    const fs::path tree = m_root.native() / "site";
    fs::create_directories(tree / "csapp");
    test::writeNative(tree / "csapp" / "index.html",
                      "<html><body style=\"margin:0\"><a name=\"ryxpay\" href=\"#\" style=\"display:block;"
                      "width:100%;height:540px;background:#9c9\">buy</a></body></html>");
    const test::DemoServerProcess server(tree);
    ASSERT_GT(server.port(), 0);
    writeSettings(m_nowhere, server.host());

    std::unique_ptr<test::ChildProcess> launcher;
    const std::string window = startRegistered(launcher);
    ASSERT_FALSE(window.empty());
    // Nothing is installed, so the catalogue page shows; it is clicked until its page has loaded.
    const std::string purchaseTitle = "自全动自助购买系统 过程中出现问题联系 官方QQ：10000";
    std::optional<std::string> purchase;
    ASSERT_TRUE(test::waitFor(
        [&] {
            clickIn(window, 400, 300);
            purchase = waitForWindow(purchaseTitle, 2s);
            return purchase.has_value();
        },
        60s));

    ASSERT_NO_FATAL_FAILURE(hide(window));
    EXPECT_TRUE(os::postClose(std::stoi(*purchase)));
    ASSERT_TRUE(test::waitFor([&] { return windowsTitled(purchaseTitle).empty(); }));
    ASSERT_NO_FATAL_FAILURE(cancelExitFromTheTray(launcher));
    endByCloseRequest(window, launcher);
}

} // namespace
} // namespace qiwu::platform
