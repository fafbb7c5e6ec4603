// The real launcher program, each run from a fresh copy in a temporary install folder, under an X
// display with a window manager, its message boxes answered by clicks as a person would: started
// by the updater it registers its window and stays up; a second start gives way to it; a user start
// hands over to the updater; an id under "pt" that an unrelated program holds is passed over; without a
// tray host the hide buttons minimise. The panes are pointed at a port nothing listens on.
#include "tests/platform/shell/PlatformProcess.h"
#include "common/os/NativeWindows.h"
#include "tests/support/Records.h"
#include "tests/support/WaitFor.h"
#include "tests/support/WindowPing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace qiwu::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using PlatformProcessTest = PlatformProcessFixture;

TEST_F(PlatformProcessTest, UpdaterStartRegistersTheWindowAndStaysUp) {
    // A proxy with credentials: its password must never reach the log.
    const std::string proxy = "http://seller:s3cret@" + m_nowhere;
    test::writeNative(m_install / "qiwu.ini",
                      test::readNative(m_install / "qiwu.ini") + "proxy=" + proxy + "\r\n");
    std::unique_ptr<test::ChildProcess> launcher;
    const std::string window = startRegistered(launcher);
    ASSERT_FALSE(window.empty());

    EXPECT_EQ(iniValue(stateFile(), "jb", "pt"), window);
    EXPECT_TRUE(os::isLiveWindow(std::stoi(window)));
    EXPECT_EQ(iniValue(stateFile(), "wm", "run"), "");
    EXPECT_NE(launcherLog().find(" platform start: registered window " + window + "\r\n"), std::string::npos)
        << launcherLog();
    EXPECT_NE(launcherLog().find(" platform network: proxy http://seller:***@" + m_nowhere + "\r\n"),
              std::string::npos)
        << launcherLog();
    EXPECT_EQ(launcherLog().find("s3cret"), std::string::npos);
    // Its start-up done, the launcher answers a ping from its event loop rather than ending.
    EXPECT_TRUE(test::pingWindow(std::stoi(window)));
    EXPECT_TRUE(launcher->running());
    const std::string geometry = run("xwininfo -id " + window);
    EXPECT_NE(geometry.find("Width: 1024"), std::string::npos) << geometry;
    EXPECT_NE(geometry.find("Height: 643"), std::string::npos) << geometry;
    keepScreenshot("PlatformMainWindow.png");

    // A close request from outside closes its last window, which ends it with exit code 0.
    EXPECT_TRUE(os::postClose(std::stoi(window)));
    EXPECT_EQ(launcher->waitForExit(30s), 0);
}

// On a desktop scaled by two the fixed design is twice as large in device pixels, its pictures taken
// from their sharp drawings (the screenshot shows them and the title whole). The test's own screen is
// large enough for it: the window manager would shrink the window to a smaller one.
TEST_F(PlatformProcessTest, ScaledByTwoTheWindowIsTwiceAsLarge) {
    const DisplayWithoutTray display("2400x1500x24");
    ASSERT_TRUE(display.ready());
    setenv("QT_SCALE_FACTOR", "2", 1);
    std::unique_ptr<test::ChildProcess> launcher;
    const std::string window = startRegistered(launcher);
    unsetenv("QT_SCALE_FACTOR");
    ASSERT_FALSE(window.empty());
    const std::string geometry = run("xwininfo -id " + window);
    EXPECT_NE(geometry.find("Width: 2048"), std::string::npos) << geometry;
    EXPECT_NE(geometry.find("Height: 1286"), std::string::npos) << geometry;
    // Answered from its event loop, it has painted what came before.
    EXPECT_TRUE(test::pingWindow(std::stoi(window)));
    keepScreenshot("PlatformMainWindowScale2.png");
    EXPECT_TRUE(os::postClose(std::stoi(window)));
    EXPECT_EQ(launcher->waitForExit(30s), 0);
}

// The window has no frame: the user moves it by dragging a label or a picture box, and its picture
// button on the title strip hides it while the launcher stays.
TEST_F(PlatformProcessTest, DraggedByLabelsAndPictureBoxesHiddenByItsButton) {
    std::unique_ptr<test::ChildProcess> launcher;
    const std::string window = startRegistered(launcher);
    ASSERT_FALSE(window.empty());
    const auto position = [&] {
        std::istringstream shell(run("xdotool getwindowgeometry --shell " + window));
        int x = -1;
        int y = -1;
        for (std::string line; std::getline(shell, line);) {
            if (line.rfind("X=", 0) == 0) {
                x = std::stoi(line.substr(2));
            }
            if (line.rfind("Y=", 0) == 0) {
                y = std::stoi(line.substr(2));
            }
        }
        return std::pair{x, y};
    };
    const auto drag = [&](int fromX, int fromY, int byX, int byY) {
        const auto [x, y] = position();
        run("xdotool mousemove --sync " + std::to_string(x + fromX) + " " + std::to_string(y + fromY) +
            " mousedown 1 sleep 0.2 mousemove --sync " + std::to_string(x + fromX + byX) + " " +
            std::to_string(y + fromY + byY) + " sleep 0.2 mouseup 1");
    };

    const auto start = position();
    drag(400, 20, 60, 40); // the title label
    EXPECT_TRUE(test::waitFor([&] { return position() == std::pair{start.first + 60, start.second + 40}; }));
    drag(900, 160, -30, 20); // the picture box under the catalogue button
    EXPECT_TRUE(test::waitFor([&] { return position() == std::pair{start.first + 30, start.second + 60}; }));

    const auto [x, y] = position();
    run("xdotool mousemove --sync " + std::to_string(x + 1001) + " " + std::to_string(y + 22) + " click 1");
    EXPECT_TRUE(test::waitFor([&] { return !isViewable(window); }));
    // Hidden, it still answers from its event loop: the click has not ended it.
    EXPECT_TRUE(test::pingWindow(std::stoi(window)));
    EXPECT_TRUE(launcher->running());
    EXPECT_TRUE(os::isLiveWindow(std::stoi(window)));
}

TEST_F(PlatformProcessTest, SecondStartBringsTheFirstBackAndEnds) {
    std::unique_ptr<test::ChildProcess> first;
    const std::string window = startRegistered(first);
    ASSERT_FALSE(window.empty());
    run("xdotool windowminimize --sync " + window);
    ASSERT_TRUE(test::waitFor([&] { return !isViewable(window); }));
    const std::string stateBefore = stateFile();

    std::unique_ptr<test::ChildProcess> second = start({});
    EXPECT_TRUE(closeBox("重复运行啦"));
    EXPECT_EQ(second->waitForExit(30s), 0);

    // The window manager maps it back in its own time.
    EXPECT_TRUE(test::waitFor([&] { return isViewable(window); }));
    EXPECT_TRUE(first->running());
    EXPECT_EQ(stateFile(), stateBefore);
    EXPECT_EQ(windowsTitled("栖梧应用平台"), std::vector<std::string>{window});
    EXPECT_TRUE(os::postClose(std::stoi(window)));
    EXPECT_EQ(first->waitForExit(30s), 0);
}

TEST_F(PlatformProcessTest, UserStartHandsOverToTheUpdater) {
    fs::copy_file(test::testProgram("record_args"), m_install / "up.ryx");
    std::unique_ptr<test::ChildProcess> launcher = start({});
    EXPECT_EQ(launcher->waitForExit(60s), 0);

    EXPECT_EQ(iniValue(stateFile(), "wm", "run"), "pt");
    EXPECT_EQ(iniValue(stateFile(), "wm", "name"), "platform");
    EXPECT_EQ(iniValue(stateFile(), "jb", "pt"), "");
    // The updater ran in the install folder with the one argument "-ryx".
    const std::string record = test::recordedText(m_record, 10s);
    ASSERT_FALSE(record.empty()) << "the updater was not started";
    EXPECT_EQ(record.substr(0, record.find('\t')), m_install.string());
    EXPECT_NE(record.find("\t-ryx\t\n"), std::string::npos) << record;
    EXPECT_TRUE(windowsTitled("栖梧应用平台").empty());
    EXPECT_NE(launcherLog().find(" platform hand-over: updater started\r\n"), std::string::npos)
        << launcherLog();
}

// The id under "pt" held by an unrelated program, a client outside the install folder that the X server
// handed the id of a launcher that was killed: neither start takes it for a running copy, restores it
// or asks it to close.
TEST_F(PlatformProcessTest, AnUnrelatedWindowUnderPtIsNoRunningCopy) {
    test::XWindowProcess unrelated("editor", "/tmp");
    ASSERT_NE(unrelated.id, 0);
    const std::string editor = std::to_string(unrelated.id);
    run("xdotool windowminimize --sync " + editor);
    ASSERT_TRUE(test::waitFor([&] { return isIconic(editor); }));
    const std::string staleState = "[jb]\r\npt=" + editor + "\r\n";

    // The updater's start registers this launcher and stays up.
    test::writeNative(m_install / "ryxtx.ini", staleState);
    std::unique_ptr<test::ChildProcess> launcher;
    const std::string window = startRegistered(launcher);
    ASSERT_FALSE(window.empty());
    EXPECT_EQ(iniValue(stateFile(), "jb", "pt"), window);
    EXPECT_TRUE(launcher->running());
    EXPECT_TRUE(os::postClose(std::stoi(window)));
    EXPECT_EQ(launcher->waitForExit(30s), 0);

    // A user start hands over to the updater.
    test::writeNative(m_install / "ryxtx.ini", staleState);
    fs::copy_file(test::testProgram("record_args"), m_install / "up.ryx");
    std::unique_ptr<test::ChildProcess> user = start({});
    EXPECT_EQ(user->waitForExit(60s), 0);
    EXPECT_TRUE(test::waitFor([&] { return fs::exists(m_record); }, 10s));

    // Both launchers have ended, so a close request of theirs reached the server before this ping:
    // once the editor has answered it, the editor would have handled that request.
    EXPECT_TRUE(test::pingWindow(unrelated.id));
    EXPECT_TRUE(unrelated.process.running());
    EXPECT_TRUE(isIconic(editor));
    EXPECT_NE(
        launcherLog().find(" platform window " + editor + ": refused, not a window of this install\r\n"),
        std::string::npos)
        << launcherLog();
}

// On a desktop without a tray host the icon could never bring a hidden window back: both hide buttons
// minimise the window instead, and the launcher stays.
TEST_F(PlatformProcessTest, WithoutATrayHostTheHideButtonsMinimise) {
    const DisplayWithoutTray display;
    ASSERT_TRUE(display.ready());
    std::unique_ptr<test::ChildProcess> launcher;
    const std::string window = startRegistered(launcher);
    ASSERT_FALSE(window.empty());

    const std::pair<int, int> buttons[] = {{1001, 22}, {999, 70}};
    for (const auto& [x, y] : buttons) {
        SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
        run("xdotool windowactivate --sync " + window + " 2>/dev/null");
        ASSERT_TRUE(test::waitFor([&] { return isViewable(window); }));
        clickIn(window, x, y);
        EXPECT_TRUE(test::waitFor([&] { return isIconic(window); }));
        EXPECT_TRUE(launcher->running());
    }
    EXPECT_TRUE(os::postClose(std::stoi(window)));
    EXPECT_EQ(launcher->waitForExit(30s), 0);
}

} // namespace
} // namespace qiwu::platform
