// The real launcher program, each run from a fresh copy in a temporary install folder, under an X
// display with a window manager, its message boxes answered by key presses as a person would: started
// by the updater it registers its window and stays up; a second start gives way to it; a user start
// hands over to the updater. The panes are pointed at a port nothing listens on.
#include "common/os/NativeWindows.h"
#include "common/state/Settings.h"
#include "platform/branding/BrandingFile.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WaitFor.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace qiwu::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string{} : value;
}

// A loopback port that nothing listens on at the moment of asking.
int unusedPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = 0;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    close(fd);
    return port;
}

// The standard output of a shell command.
std::string run(const std::string& command) {
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        std::array<char, 4096> buffer{};
        while (const std::size_t n = fread(buffer.data(), 1, buffer.size(), pipe))
            output.append(buffer.data(), n);
        pclose(pipe);
    }
    return output;
}

// The ids of the visible windows whose whole title is title.
std::vector<std::string> windowsTitled(const std::string& title) {
    std::istringstream lines(run("xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null"));
    std::vector<std::string> ids;
    for (std::string line; std::getline(lines, line);)
        if (!line.empty())
            ids.push_back(line);
    return ids;
}

std::optional<std::string> waitForWindow(const std::string& title, std::chrono::milliseconds timeout = 60s) {
    std::optional<std::string> found;
    test::waitFor(
        [&] {
            const std::vector<std::string> ids = windowsTitled(title);
            if (!ids.empty())
                found = ids.front();
            return found.has_value();
        },
        timeout);
    return found;
}

// Presses Return on the message box titled title, as its user would, once it is up; true when the
// box was there and has gone.
bool answerBox(const std::string& title) {
    const std::optional<std::string> box = waitForWindow(title);
    if (!box)
        return false;
    run("xdotool windowactivate --sync " + *box + " key --clearmodifiers Return 2>/dev/null");
    return test::waitFor([&] { return windowsTitled(title).empty(); }, 10s);
}

bool isViewable(const std::string& window) {
    return run("xwininfo -id " + window + " 2>/dev/null").find("IsViewable") != std::string::npos;
}

// The value of key in section of INI text, empty when missing.
std::string iniValue(const std::string& ini, const std::string& section, const std::string& key) {
    std::istringstream lines(ini);
    std::string current;
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.size() > 1 && line.front() == '[' && line.back() == ']')
            current = line.substr(1, line.size() - 2);
        else if (current == section && line.rfind(key + "=", 0) == 0)
            return line.substr(key.size() + 1);
    }
    return {};
}

class PlatformProcessTest : public ::testing::Test {
protected:
    PlatformProcessTest() {
        fs::create_directories(m_install);
        fs::copy_file(environment("QIWU_BIN_DIR") + "/platform", m_install / "platform");
        const std::string host = "127.0.0.1:" + std::to_string(unusedPort());
        test::writeNative(m_install / "qiwu.ini", "[settings]\r\nupdate_host=127.0.0.1\r\nsite_host=" + host +
                                                      "\r\npay_host=" + host + "\r\n");
        // A branding file, so that the only box a start can show is the one a case is about.
        // The key material is not in "qiwu.ini": the program has the same compiled-in values.
        const state::Settings settings = state::Settings::defaults();
        const ComposedBranding branding = composeBrandingFile(
            {"10000", "QIWU", "shop", "http://" + host + "/pay", "http://" + host + "/ad/", ""}, "1",
            brandingKeysOf(settings));
        EXPECT_TRUE(branding.ok()) << branding.error;
        test::writeNative(m_install / "reg.ryx", branding.bytes);
        setenv("QIWU_RECORD_FILE", m_record.c_str(), 1);
    }

    // What the launchers of a failed case printed, the end of it, before the folder goes.
    ~PlatformProcessTest() override {
        if (HasFailure() && fs::exists(m_log)) {
            const std::string log = test::readNative(m_log);
            std::cerr << "launcher output (end):\n"
                      << log.substr(log.size() > 4000 ? log.size() - 4000 : 0) << '\n';
        }
    }

    // Starts the launcher with the arguments, from the temporary folder (it works in its own folder all
    // the same); its output goes to a log beside the install folder.
    std::unique_ptr<test::ChildProcess> start(const std::vector<std::string>& arguments) {
        fs::current_path(m_root.native());
        std::vector<std::string> shell{"-c", "exec \"$0\" \"$@\" >>'" + m_log.string() + "' 2>&1",
                                       (m_install / "platform").string()};
        shell.insert(shell.end(), arguments.begin(), arguments.end());
        auto launcher = std::make_unique<test::ChildProcess>("/bin/sh", shell);
        EXPECT_TRUE(launcher->started());
        return launcher;
    }

    std::string stateFile() const {
        const fs::path file = m_install / "ryxtx.ini";
        return fs::exists(file) ? test::readNative(file) : std::string{};
    }

    // A launcher started by the updater, up and registered; its window id.
    std::string startRegistered(std::unique_ptr<test::ChildProcess>& launcher) {
        launcher = start({"-ryx"});
        // Nothing is installed, so the first-use box comes before the window.
        EXPECT_TRUE(answerBox("提示"));
        const std::optional<std::string> window = waitForWindow("栖梧应用平台");
        EXPECT_TRUE(window.has_value());
        return window.value_or("");
    }

    void keepScreenshot(const std::string& name) {
        std::string folder = environment("QIWU_ARTIFACT_DIR");
        if (folder.empty())
            folder = environment("QIWU_TEST_BIN_DIR");
        const std::string file = folder + "/" + name;
        run("import -window root '" + file + "' 2>/dev/null");
        EXPECT_TRUE(fs::exists(file)) << file;
    }

    test::TempFolder m_root;
    fs::path m_install = m_root.native() / "install";
    fs::path m_record = m_root.native() / "record.txt";
    fs::path m_log = m_root.native() / "platform.log";
};

TEST_F(PlatformProcessTest, UpdaterStartRegistersTheWindowAndStaysUp) {
    std::unique_ptr<test::ChildProcess> launcher;
    const std::string window = startRegistered(launcher);
    ASSERT_FALSE(window.empty());

    EXPECT_EQ(iniValue(stateFile(), "jb", "pt"), window);
    EXPECT_TRUE(os::isLiveWindow(std::stoi(window)));
    EXPECT_EQ(iniValue(stateFile(), "wm", "run"), "");
    std::this_thread::sleep_for(2s);
    EXPECT_TRUE(launcher->running());
    const std::string geometry = run("xwininfo -id " + window);
    EXPECT_NE(geometry.find("Width: 1024"), std::string::npos) << geometry;
    EXPECT_NE(geometry.find("Height: 643"), std::string::npos) << geometry;
    keepScreenshot("PlatformMainWindow.png");

    // A close request from outside closes its last window, which ends it with exit code 0.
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
            if (line.rfind("X=", 0) == 0)
                x = std::stoi(line.substr(2));
            if (line.rfind("Y=", 0) == 0)
                y = std::stoi(line.substr(2));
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
    std::this_thread::sleep_for(1s);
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
    EXPECT_TRUE(answerBox("重复运行啦"));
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
    ASSERT_TRUE(test::waitFor([&] { return fs::exists(m_record); }, 10s));
    // The updater ran in the install folder with the one argument "-ryx".
    const std::string record = test::readNative(m_record);
    EXPECT_EQ(record.substr(0, record.find('\t')), m_install.string());
    EXPECT_NE(record.find("\t-ryx\t\n"), std::string::npos) << record;
    EXPECT_TRUE(windowsTitled("栖梧应用平台").empty());
}

} // namespace
} // namespace qiwu::platform
