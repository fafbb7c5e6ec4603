#include "tests/platform/shell/PlatformProcess.h"

#include "common/os/NativeWindows.h"
#include "common/state/Settings.h"
#include "platform/branding/BrandingRecord.h"
#include "tests/support/WaitFor.h"

#include <csignal>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>

namespace qiwu::platform {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string{} : value;
}

std::string run(const std::string& command) {
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        std::array<char, 4096> buffer{};
        while (const std::size_t n = fread(buffer.data(), 1, buffer.size(), pipe)) {
            output.append(buffer.data(), n);
        }
        pclose(pipe);
    }
    return output;
}

std::vector<std::string> windowsTitled(const std::string& title) {
    std::istringstream lines(run("xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null"));
    std::vector<std::string> ids;
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty()) {
            ids.push_back(line);
        }
    }
    return ids;
}

std::optional<std::string> waitForWindow(const std::string& title, std::chrono::milliseconds timeout) {
    std::optional<std::string> found;
    test::waitFor(
        [&] {
            const std::vector<std::string> ids = windowsTitled(title);
            if (!ids.empty()) {
                found = ids.front();
            }
            return found.has_value();
        },
        timeout);
    return found;
}

std::optional<std::pair<int, int>> windowSize(const std::string& window) {
    std::istringstream shell(run("xdotool getwindowgeometry --shell " + window + " 2>/dev/null"));
    std::optional<int> width;
    std::optional<int> height;
    for (std::string line; std::getline(shell, line);) {
        if (line.rfind("WIDTH=", 0) == 0) {
            width = std::stoi(line.substr(6));
        }
        if (line.rfind("HEIGHT=", 0) == 0) {
            height = std::stoi(line.substr(7));
        }
    }
    if (!width || !height) {
        return std::nullopt;
    }
    return std::pair{*width, *height};
}

bool confirmBox(const std::string& title) {
    const std::optional<std::string> box = waitForWindow(title);
    if (!box) {
        return false;
    }
    const std::optional<std::pair<int, int>> size = windowSize(*box);
    if (!size) {
        return false;
    }
    // The buttons of a box sit in a row at its bottom right, OK left of Cancel, 80 by 24 pixels each
    // and 6 apart, 11 pixels in from the right edge and the bottom.
    constexpr int okFromRight = 11 + 80 + 6 + 40;
    constexpr int okFromBottom = 11 + 12;
    run("xdotool windowactivate --sync " + *box + " 2>/dev/null");
    clickIn(*box, size->first - okFromRight, size->second - okFromBottom);
    return test::waitFor([&] { return windowsTitled(title).empty(); }, 10s);
}

bool closeBox(const std::string& title) {
    const std::optional<std::string> box = waitForWindow(title);
    if (!box || !os::postClose(std::stoi(*box))) {
        return false;
    }
    return test::waitFor([&] { return windowsTitled(title).empty(); }, 10s);
}

bool isViewable(const std::string& window) {
    return run("xwininfo -id " + window + " 2>/dev/null").find("IsViewable") != std::string::npos;
}

bool isIconic(const std::string& window) {
    return run("xprop -id " + window + " WM_STATE 2>/dev/null").find("window state: Iconic") !=
           std::string::npos;
}

void clickIn(const std::string& window, int x, int y) {
    run("xdotool mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y) +
        " sleep 0.2 click 1");
}

DisplayWithoutTray::DisplayWithoutTray(const std::string& screen) : m_previous(environment("DISPLAY")) {
    // The server picks a free display number itself, holding it by its lock file, and writes it to its
    // standard output (a pipe to this process) once it takes connections; a number chosen here could
    // be taken by a parallel run in between.
    m_server = std::make_unique<test::ChildProcess>(
        "/usr/bin/Xvfb",
        std::vector<std::string>{"-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp"});
    const std::optional<std::string> number = m_server->readLine(10s);
    if (!number || number->empty()) {
        return;
    }
    const std::string display = ":" + *number;
    setenv("DISPLAY", display.c_str(), 1);
    // icewm reads its settings from the folder that ICEWM_PRIVCFG names.
    test::writeNative(m_configuration.native() / "preferences", "TaskBarEnableSystemTray=0\n");
    setenv("ICEWM_PRIVCFG", m_configuration.native().c_str(), 1);
    m_windowManager = std::make_unique<test::ChildProcess>("/usr/bin/icewm");
    unsetenv("ICEWM_PRIVCFG");
    // The window manager is ready once it has announced itself on the root window.
    m_ready = test::waitFor(
        [] {
            return run("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null").find("window id") !=
                   std::string::npos;
        },
        10s);
}

DisplayWithoutTray::~DisplayWithoutTray() {
    // Ended gently, so that the server removes its lock file and socket.
    for (auto* process : {m_windowManager.get(), m_server.get()}) {
        if (process != nullptr && process->running()) {
            kill(process->pid(), SIGTERM);
            process->waitForExit();
        }
    }
    setenv("DISPLAY", m_previous.c_str(), 1);
}

std::string iniValue(const std::string& ini, const std::string& section, const std::string& key) {
    std::istringstream lines(ini);
    std::string current;
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.size() > 1 && line.front() == '[' && line.back() == ']') {
            current = line.substr(1, line.size() - 2);
        } else if (current == section && line.rfind(key + "=", 0) == 0) {
            return line.substr(key.size() + 1);
        }
    }
    return {};
}

PlatformProcessFixture::PlatformProcessFixture() {
    fs::create_directories(m_install);
    fs::copy_file(environment("QIWU_BIN_DIR") + "/platform", m_install / "platform");
    // The update server and the panes are pointed at a port nothing listens on.
    const std::string& host = m_nowhere;
    writeSettings(host, host);
    // A branding file, so that the only box a start can show is the one a case is about.
    // The key material is not in "qiwu.ini": the program has the same compiled-in values.
    const state::Settings settings = state::Settings::defaults();
    const protocol::ComposedBranding branding = composeBrandingFile(
        {"10000", "QIWU", "shop", "http://" + host + "/pay", "http://" + host + "/ad/", ""}, "1",
        brandingKeysOf(settings));
    EXPECT_TRUE(branding.ok()) << branding.error;
    test::writeNative(m_install / "reg.ryx", branding.bytes);
    setenv("QIWU_RECORD_FILE", m_record.c_str(), 1);
}

PlatformProcessFixture::~PlatformProcessFixture() {
    if (HasFailure() && fs::exists(m_log)) {
        const std::string log = test::readNative(m_log);
        std::cerr << "launcher output (end):\n"
                  << log.substr(log.size() > 4000 ? log.size() - 4000 : 0) << '\n';
    }
}

void PlatformProcessFixture::writeSettings(const std::string& updateHost, const std::string& siteHost) {
    test::writeNative(m_install / "qiwu.ini", "[settings]\r\nupdate_host=" + updateHost + "\r\nsite_host=" +
                                                  siteHost + "\r\npay_host=" + siteHost + "\r\n");
}

std::unique_ptr<test::ChildProcess> PlatformProcessFixture::start(const std::vector<std::string>& arguments) {
    fs::current_path(m_root.native());
    std::vector<std::string> shell{"-c", "exec \"$0\" \"$@\" >>'" + m_log.string() + "' 2>&1",
                                   (m_install / "platform").string()};
    shell.insert(shell.end(), arguments.begin(), arguments.end());
    auto launcher = std::make_unique<test::ChildProcess>("/bin/sh", shell);
    EXPECT_TRUE(launcher->started());
    return launcher;
}

std::string PlatformProcessFixture::stateFile() const {
    const fs::path file = m_install / "ryxtx.ini";
    return fs::exists(file) ? test::readNative(file) : std::string{};
}

std::string PlatformProcessFixture::launcherLog() const {
    const fs::path file = m_install / "platform.log";
    return fs::exists(file) ? test::readNative(file) : std::string{};
}

std::string PlatformProcessFixture::startRegistered(std::unique_ptr<test::ChildProcess>& launcher) {
    launcher = start({"-ryx"});
    // Nothing is installed, so the first-use box comes before the window.
    EXPECT_TRUE(closeBox("提示"));
    const std::optional<std::string> window = waitForWindow("栖梧应用平台");
    EXPECT_TRUE(window.has_value());
    return window.value_or("");
}

void keepScreenshot(const std::string& name) {
    std::string folder = environment("QIWU_ARTIFACT_DIR");
    if (folder.empty()) {
        folder = environment("QIWU_TEST_BIN_DIR") + "/artifacts";
    }
    std::error_code error;
    fs::create_directories(folder, error);
    const std::string file = folder + "/" + name;
    fs::remove(file, error);
    run("import -window root '" + file + "' 2>/dev/null");
    EXPECT_TRUE(fs::exists(file)) << file;
}

std::optional<std::string> PlatformProcessFixture::trayIcon() {
    std::optional<std::string> found;
    test::waitFor(
        [&] {
            std::istringstream ids(run("xdotool search --onlyvisible --class '^platform$' 2>/dev/null"));
            for (std::string id; std::getline(ids, id);) {
                if (!id.empty() &&
                    run("xprop -id " + id + " _XEMBED_INFO 2>/dev/null").find("=") != std::string::npos) {
                    found = id;
                }
            }
            return found.has_value();
        },
        30s);
    return found;
}

void PlatformProcessFixture::chooseExitFromTrayMenu(const std::string& screenshotName) {
    const std::optional<std::string> icon = trayIcon();
    ASSERT_TRUE(icon.has_value()) << run("xwininfo -root -tree");
    run("xdotool mousemove --window " + *icon + " 5 5 sleep 0.3 click 3");
    // The popped-up menu: a visible override-redirect window of the launcher, other than the icon.
    std::string menu;
    const bool menuShown = test::waitFor(
        [&] {
            std::istringstream ids(run("xdotool search --onlyvisible --class '^platform$' 2>/dev/null"));
            for (std::string id; std::getline(ids, id);) {
                if (!id.empty() && id != *icon &&
                    run("xwininfo -id " + id + " 2>/dev/null").find("Override Redirect State: yes") !=
                        std::string::npos) {
                    menu = id;
                }
            }
            return !menu.empty();
        },
        10s);
    ASSERT_TRUE(menuShown);
    keepScreenshot(screenshotName);
    // Its one item fills the menu but for a narrow margin: the click goes to the middle.
    const std::optional<std::pair<int, int>> size = windowSize(menu);
    ASSERT_TRUE(size.has_value());
    clickIn(menu, size->first / 2, size->second / 2);
}

} // namespace qiwu::platform
