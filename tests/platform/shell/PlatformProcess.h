// What the process-level tests of the launcher share: the real program copied into a fresh install
// folder with its settings and a branding file, started under the test display, and the X11 side of a
// person at the screen (finding windows by title, clicking and closing message boxes, screenshots).
#pragma once

#include "tests/support/ChildProcess.h"
#include "tests/support/LoopbackSocket.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qiwu::platform {

// The value of an environment variable, empty when unset.
std::string environment(const char* name);

// The standard output of a shell command.
std::string run(const std::string& command);

// The ids of the visible windows whose whole title is title.
std::vector<std::string> windowsTitled(const std::string& title);

// The first visible window titled title once there is one; nullopt after the timeout.
std::optional<std::string> waitForWindow(const std::string& title,
                                         std::chrono::milliseconds timeout = std::chrono::seconds(60));

// The width and height of a window.
std::optional<std::pair<int, int>> windowSize(const std::string& window);

// Clicks OK on the message box titled title once it is up, as its user would; true when the box was
// there and has gone.
bool confirmBox(const std::string& title);

// Closes the message box titled title with a close request once it is up, as its user would with the
// box's close button: Cancel where the box has one, else its one button. True when the box was there
// and has gone.
bool closeBox(const std::string& title);

bool isViewable(const std::string& window);
// Whether the window manager keeps the window iconified (minimised), by the window's WM_STATE.
bool isIconic(const std::string& window);

// Clicks the left button at x,y of the window.
void clickIn(const std::string& window, int x, int y);

// The whole screen as the PNG file name in the artifact folder: QIWU_ARTIFACT_DIR, by default the
// build's tests/artifacts.
void keepScreenshot(const std::string& name);

// The value of key in section of INI text, empty when missing.
std::string iniValue(const std::string& ini, const std::string& section, const std::string& key);

// An X display of its own, Xvfb with icewm, whose taskbar holds no tray: a desktop without a tray
// host. While it lives, $DISPLAY names it, so the launcher and the X helpers go there. screen is Xvfb's
// "WIDTHxHEIGHTxDEPTH".
class DisplayWithoutTray {
public:
    explicit DisplayWithoutTray(const std::string& screen = "1600x1000x24");
    ~DisplayWithoutTray();
    DisplayWithoutTray(const DisplayWithoutTray&) = delete;
    DisplayWithoutTray& operator=(const DisplayWithoutTray&) = delete;

    // True once the server and its window manager run.
    bool ready() const { return m_ready; }

private:
    test::TempFolder m_configuration;
    std::string m_previous;
    std::unique_ptr<test::ChildProcess> m_server;
    std::unique_ptr<test::ChildProcess> m_windowManager;
    bool m_ready = false;
};

class PlatformProcessFixture : public ::testing::Test {
protected:
    PlatformProcessFixture();
    // What the launchers of a failed case printed, the end of it, before the folder goes.
    ~PlatformProcessFixture() override;

    // Writes the install's settings: the update server and the web site ("host" or "host:port"), the
    // payment pages on the site.
    void writeSettings(const std::string& updateHost, const std::string& siteHost);

    // Starts the launcher with the arguments, from the temporary folder (it works in its own folder all
    // the same); its output goes to a log beside the install folder.
    std::unique_ptr<test::ChildProcess> start(const std::vector<std::string>& arguments);

    // The launcher's state file as it is on disk, empty when there is none.
    std::string stateFile() const;
    // The launcher's own log, "platform.log" in the install folder, empty when there is none.
    std::string launcherLog() const;

    // A launcher started by the updater, up and registered; its window id.
    std::string startRegistered(std::unique_ptr<test::ChildProcess>& launcher);

    // The launcher's icon in the window manager's tray: the window of the launcher's class that carries
    // the tray protocol's embedding information; nullopt when none shows up.
    std::optional<std::string> trayIcon();
    // Right-clicks the tray icon and clicks the menu's one item, as its user would; keeps a screenshot of
    // the open menu under screenshotName.
    void chooseExitFromTrayMenu(const std::string& screenshotName);

    test::TempFolder m_root;
    // A loopback "host:port" that refuses connections, held for the whole test so that no other test
    // can listen there meanwhile.
    const test::RefusingPort m_refusing;
    const std::string m_nowhere = "127.0.0.1:" + std::to_string(m_refusing.port());
    std::filesystem::path m_install = m_root.native() / "install";
    std::filesystem::path m_record = m_root.native() / "record.txt";
    std::filesystem::path m_log = m_root.native() / "platform.log";
};

} // namespace qiwu::platform
