// The product as its user meets it, all real programs: a fresh install folder with nothing but the
// launcher and its settings, against the demo release tree composed for and served on a free loopback
// port. The launcher fetches
// the updater, the updater brings the launcher up to date and starts it; a click on an application in
// the online catalogue installs and starts it; the back button lists it among the installed ones; a
// double-click on it while it runs brings its window to the front without the updater; the tray menu's
// exit closes it and ends the launcher. The mouse goes in through X11 (xdotool), as a person's would;
// what is on the screen is read from screenshots, which are kept as artifacts.
#include "common/os/NativeWindows.h"
#include "tests/platform/shell/PlatformProcess.h"
#include "tests/support/DemoServerProcess.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WaitFor.h"
#include "tests/support/WindowPing.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace qiwu::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Places in the launcher's main window, in window coordinates, as its design fixes them.
// The catalogue pane 超文本界面框1 lies at (-2, 25) in page 2 of the page container 选择夹1 at (0, 47).
const QPoint cataloguePaneOrigin(-2, 72);
// The catalogue button 图形按钮3 (819, 47, 202, 78), clear of the hide button on its right corner.
const QPoint catalogueButton(900, 86);
// The back button 图形按钮4 (728, 0, 83, 31) of page 2.
const QPoint backButton(769, 62);
// The list view 超级列表框1 at (-1, 51, 810, 435) in its frame at (11, 87) on page 3, inside its border.
const QRect installedList(12, 187, 806, 431);

// The orange of the catalogue pages' "添加" buttons (the demo site's style sheet), found in no picture.
const QRgb addButtonOrange = qRgb(0xff, 0x7a, 0x1a);
// The blue of the selected category tab, found on the full catalogue page (/app) alone.
const QRgb selectedTabBlue = qRgb(0x16, 0x77, 0xc9);

// A running process whose program file lies below a folder.
struct RunningProgram {
    pid_t pid;
    fs::path program;
};

// The running processes (zombies not counted) whose program file lies below folder.
std::vector<RunningProgram> programsBelow(const fs::path& folder) {
    const std::string prefix = folder.string() + "/";
    std::vector<RunningProgram> found;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() ||
            !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            continue;
        }
        std::error_code linkError;
        std::string program = fs::read_symlink(entry.path() / "exe", linkError).string();
        if (linkError) {
            continue;
        }
        // A program file replaced while it runs.
        if (const std::string deleted = " (deleted)"; program.ends_with(deleted)) {
            program.resize(program.size() - deleted.size());
        }
        if (program.rfind(prefix, 0) == 0) {
            found.push_back({static_cast<pid_t>(std::stol(name)), program});
        }
    }
    return found;
}

std::optional<pid_t> runningProgram(const fs::path& folder, const fs::path& program) {
    for (const RunningProgram& running : programsBelow(folder)) {
        if (running.program == program) {
            return running.pid;
        }
    }
    return std::nullopt;
}

// The exit code of a process that this test adopted as the subreaper of its descendants; nullopt when
// it still runs after the timeout, was ended by a signal or is no child of this process.
std::optional<int> waitForAdoptedExit(pid_t pid, std::chrono::milliseconds timeout) {
    std::optional<int> status;
    bool lost = false;
    test::waitFor(
        [&] {
            int raw = 0;
            const pid_t done = waitpid(pid, &raw, WNOHANG);
            if (done == pid) {
                status = raw;
            }
            lost = done < 0;
            return status.has_value() || lost;
        },
        timeout);
    if (!status || !WIFEXITED(*status)) {
        return std::nullopt;
    }
    return WEXITSTATUS(*status);
}

// The top-left corner of a window on the screen.
std::optional<QPoint> windowPosition(const std::string& window) {
    std::istringstream shell(run("xdotool getwindowgeometry --shell " + window + " 2>/dev/null"));
    std::optional<int> x;
    std::optional<int> y;
    for (std::string line; std::getline(shell, line);) {
        if (line.rfind("X=", 0) == 0) {
            x = std::stoi(line.substr(2));
        }
        if (line.rfind("Y=", 0) == 0) {
            y = std::stoi(line.substr(2));
        }
    }
    if (!x || !y) {
        return std::nullopt;
    }
    return QPoint(*x, *y);
}

// The window the window manager has made active, 0 when none.
std::int32_t activeWindow() {
    const std::string property = run("xprop -root _NET_ACTIVE_WINDOW 2>/dev/null");
    const std::size_t hex = property.find("0x");
    if (hex == std::string::npos) {
        return 0;
    }
    return static_cast<std::int32_t>(std::strtoul(property.c_str() + hex, nullptr, 16));
}

void moveMouse(QPoint at) {
    run("xdotool mousemove --sync " + std::to_string(at.x()) + " " + std::to_string(at.y()) + " 2>/dev/null");
}

// Moves the mouse there, rests a moment as a hand does, and clicks the left button count times.
void clickAt(QPoint at, int count = 1) {
    moveMouse(at);
    run("xdotool sleep 0.3 click --repeat " + std::to_string(count) + " --delay 120 1 2>/dev/null");
}

// The smallest rectangle around the pixels of region that match, empty when none does.
QRect boundsOf(const QImage& image, const QRect& region, const std::function<bool(QRgb)>& matches) {
    QRect bounds;
    const QRect clipped = region.intersected(image.rect());
    for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
        for (int x = clipped.left(); x <= clipped.right(); ++x) {
            if (matches(image.pixel(x, y))) {
                bounds = bounds.united(QRect(x, y, 1, 1));
            }
        }
    }
    return bounds;
}

int countOf(const QImage& image, const QRect& region, const std::function<bool(QRgb)>& matches) {
    int count = 0;
    const QRect clipped = region.intersected(image.rect());
    for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
        for (int x = clipped.left(); x <= clipped.right(); ++x) {
            count += matches(image.pixel(x, y)) ? 1 : 0;
        }
    }
    return count;
}

bool orangeish(QRgb pixel) {
    return qRed(pixel) > 200 && qGreen(pixel) > 100 && qGreen(pixel) < 190 && qBlue(pixel) < 90;
}

class EndToEndTest : public PlatformProcessFixture {
protected:
    EndToEndTest() {
        // The install folder of a first install: the launcher and its settings (written once the
        // server listens), no branding file yet.
        fs::remove(m_install / "reg.ryx");
        // The launcher is started by the updater, which ends at once; so are the applications. As the
        // subreaper of everything started here, this process inherits them and can read their exit codes.
        prctl(PR_SET_CHILD_SUBREAPER, 1);
    }

    // Whatever of the install folder still runs after a failed case is ended, by its process id.
    ~EndToEndTest() override {
        for (const RunningProgram& running : programsBelow(installFolder())) {
            kill(running.pid, SIGKILL);
            waitpid(running.pid, nullptr, 0);
        }
        prctl(PR_SET_CHILD_SUBREAPER, 0);
    }

    fs::path installFolder() const {
        std::error_code error;
        const fs::path canonical = fs::canonical(m_install, error);
        return error ? m_install : canonical;
    }

    // Starts the demo server on a free port over a folder of its own, composes the demo release there
    // for that port, and names the server as every host of the install's settings.
    void startServer() {
        const fs::path tree = m_root.native() / "release";
        fs::create_directories(tree);
        m_server = std::make_unique<test::DemoServerProcess>(tree);
        ASSERT_GT(m_server->port(), 0) << "the demo server did not start";
        const std::string output = run("sh '" + environment("QIWU_DEMO_COMPOSE") + "' '" + tree.string() +
                                       "' " + m_server->host() + " 2>&1; echo status $?");
        ASSERT_NE(output.find("status 0"), std::string::npos) << output;
        ASSERT_TRUE(fs::exists(tree / "app" / "up" / "1.txt"));
        ASSERT_NE(test::readNative(tree / "app" / "1.txt").find("\r\nsignature="), std::string::npos);
        writeSettings(m_server->host(), m_server->host());
        // The install trusts the demo's release key, so every update of the run is a signed one.
        std::string publicKey = test::readNative(environment("QIWU_DEMO_RELEASE_KEY"));
        ASSERT_FALSE(publicKey.empty());
        publicKey.erase(publicKey.find_last_not_of("\r\n") + 1);
        test::writeNative(m_install / "qiwu.ini",
                          test::readNative(m_install / "qiwu.ini") + "release_keys=" + publicKey + "\r\n");
        // As the demo install, it carries the build's floor of release sequences, which the demo release
        // is signed at.
        fs::copy_file(environment("QIWU_RELEASE_FLOOR"), m_install / "release.seq");
    }

    // The requests the server has logged so far, one line each: method, target, status and body bytes.
    // Read often, so that the server never waits on a full pipe.
    const std::vector<std::string>& requests() {
        if (m_server) {
            const std::vector<std::string> lines = m_server->requests(200ms);
            m_requests.insert(m_requests.end(), lines.begin(), lines.end());
        }
        return m_requests;
    }

    long requestCount(const std::string& target) {
        const std::string start = "GET " + target + " ";
        const std::vector<std::string>& lines = requests();
        return std::count_if(lines.begin(), lines.end(),
                             [&](const std::string& line) { return line.rfind(start, 0) == 0; });
    }

    std::string requestLog() {
        std::ostringstream log;
        for (const std::string& line : requests()) {
            log << line << '\n';
        }
        return log.str();
    }

    // The window registered under key in section "jb" of the launcher's state file, once it is live.
    std::optional<std::int32_t> waitForRegistration(const std::string& key,
                                                    std::chrono::milliseconds timeout) {
        std::optional<std::int32_t> window;
        test::waitFor(
            [&] {
                requests();
                const std::string value = iniValue(stateFile(), "jb", key);
                if (!value.empty() && os::isLiveWindow(std::stoi(value))) {
                    window = std::stoi(value);
                }
                return window.has_value();
            },
            timeout);
        return window;
    }

    // The screen now, for looking at; not kept.
    QImage screen() {
        const fs::path file = m_root.native() / "screen.png";
        fs::remove(file);
        run("import -window root '" + file.string() + "' 2>/dev/null");
        return QImage(QString::fromStdString(file.string()));
    }

    // The screen now, kept as an artifact under name and read back.
    QImage keptScreen(const std::string& name) {
        keepScreenshot(name);
        std::string folder = environment("QIWU_ARTIFACT_DIR");
        if (folder.empty()) {
            folder = environment("QIWU_TEST_BIN_DIR") + "/artifacts";
        }
        return QImage(QString::fromStdString(folder + "/" + name));
    }

    // Waits until the screen shows what shows() looks for, then keeps it under name; false when it never
    // did within the timeout (the screen is kept all the same, for the failure).
    bool keepOnceShown(const std::string& name, const std::function<bool(const QImage&)>& shows,
                       std::chrono::milliseconds timeout = 20s) {
        const bool shown = test::waitFor([&] { return shows(screen()); }, timeout);
        keepScreenshot(name);
        return shown;
    }

    // The screen position of a point of the launcher's window.
    QPoint inLauncher(QPoint point) {
        const std::optional<QPoint> origin = windowPosition(std::to_string(m_launcherWindow));
        EXPECT_TRUE(origin.has_value());
        return origin.value_or(QPoint()) + point;
    }

    // The "添加" button of the first application card of the catalogue page, on the screen, once the
    // page shows.
    std::optional<QRect> waitForFirstAddButton() {
        std::optional<QRect> found;
        test::waitFor(
            [&] {
                requests();
                // The first card of a row of four: the left quarter of the pane, top half.
                const QRect firstCard(inLauncher(cataloguePaneOrigin), QSize(205, 260));
                const QRect button =
                    boundsOf(screen(), firstCard, [](QRgb p) { return p == addButtonOrange; });
                if (button.width() > 20 && button.height() > 10) {
                    found = button;
                }
                return found.has_value();
            },
            60s);
        return found;
    }

    // Whether something is drawn in the installed list, within a while.
    bool waitForListedItem() {
        return test::waitFor(
            [&] {
                const QImage shot = screen();
                const QRect list(inLauncher(installedList.topLeft()), installedList.size());
                if (!shot.rect().contains(list)) {
                    return false;
                }
                const QRgb background = shot.pixel(list.topLeft());
                const QRect drawn = boundsOf(shot, list, [&](QRgb p) { return p != background; });
                return drawn.width() > 40 && drawn.height() > 40;
            },
            20s);
    }

    void startFreshInstall();
    void addFromTheCatalogue();
    void backToTheInstalledList();
    void doubleClickTheRunningApplication();
    void exitFromTheTrayMenu();

    std::unique_ptr<test::DemoServerProcess> m_server;
    std::vector<std::string> m_requests;
    std::int32_t m_launcherWindow = 0;
    pid_t m_launcherPid = 0;
    std::int32_t m_notesWindow = 0;
    pid_t m_notesPid = 0;
    QRect m_listedItem;
};

// 1. The user starts the launcher in the fresh folder: it says once that its branding file is missing,
// fetches the updater and hands over; the updater brings the launcher (and its branding file) up to date
// and starts it with -ryx; the launcher registers and greets a first user on the online catalogue.
void EndToEndTest::startFreshInstall() {
    std::unique_ptr<test::ChildProcess> first = start({});
    ASSERT_TRUE(closeBox("文件丢失")) << "no box about the missing branding file";
    EXPECT_EQ(first->waitForExit(90s), 0);
    EXPECT_GE(requestCount("/app/up/1.txt"), 1) << requestLog();

    ASSERT_TRUE(closeBox("提示")) << "no first-use box\n" << requestLog();
    const std::optional<std::int32_t> window = waitForRegistration("pt", 60s);
    ASSERT_TRUE(window.has_value()) << stateFile();
    m_launcherWindow = *window;
    // The launcher registers its window before it shows it.
    EXPECT_TRUE(test::waitFor(
        [&] {
            return windowsTitled("栖梧应用平台") ==
                   std::vector<std::string>{std::to_string(m_launcherWindow)};
        },
        20s))
        << "visible launcher windows: " << windowsTitled("栖梧应用平台").size();

    EXPECT_TRUE(fs::exists(m_install / "up.ryx"));
    EXPECT_TRUE(fs::exists(m_install / "reg.ryx"));
    EXPECT_EQ(requestCount("/app/1.txt"), 1) << requestLog();
    EXPECT_EQ(requestCount("/files/platform/reg.ryx"), 1) << requestLog();
    const std::optional<pid_t> launcher = runningProgram(installFolder(), installFolder() / "platform");
    ASSERT_TRUE(launcher.has_value());
    m_launcherPid = *launcher;

    const std::optional<QRect> button = waitForFirstAddButton();
    keepScreenshot("EndToEnd-1-registered-online-catalogue.png");
    ASSERT_TRUE(button.has_value()) << "the online catalogue did not show\n" << requestLog();
}

// 2. A click on the first application's "添加" in the catalogue pane installs it through the updater,
// which starts it; it registers its window.
void EndToEndTest::addFromTheCatalogue() {
    // The first mouse move over the pane after start counts as a click on what it is over; a person's
    // pointer crosses the pane's blank parts before it reaches a button.
    moveMouse(inLauncher(cataloguePaneOrigin + QPoint(400, 14)));
    std::this_thread::sleep_for(300ms);
    moveMouse(inLauncher(cataloguePaneOrigin + QPoint(410, 16)));
    std::this_thread::sleep_for(300ms);
    const std::optional<QRect> button = waitForFirstAddButton();
    ASSERT_TRUE(button.has_value());
    clickAt(button->center());

    const fs::path folder = m_install / "app" / "notes";
    const std::optional<std::int32_t> window = waitForRegistration("notes", 90s);
    ASSERT_TRUE(window.has_value()) << stateFile() << requestLog();
    m_notesWindow = *window;
    for (const char* file : {"notes.ryx", "notes.dat", "notes.gif"}) {
        EXPECT_TRUE(fs::exists(folder / file)) << file;
    }
    EXPECT_EQ(iniValue(stateFile(), "wm", "run"), "notes");
    // One request, one update run.
    EXPECT_EQ(requestCount("/app/notes/1.txt"), 1) << requestLog();
    EXPECT_TRUE(test::waitFor([&] { return !windowsTitled("便签记事本").empty(); }, 20s));
    const std::optional<pid_t> notes =
        runningProgram(installFolder(), installFolder() / "app/notes/notes.ryx");
    ASSERT_TRUE(notes.has_value());
    m_notesPid = *notes;
    // The updater has handed over and gone.
    EXPECT_TRUE(
        test::waitFor([&] { return !runningProgram(installFolder(), installFolder() / "up.ryx"); }, 20s));
    // The application's window is drawn: its corner holds more than its background.
    EXPECT_TRUE(keepOnceShown("EndToEnd-2-application-added-and-started.png", [&](const QImage& shot) {
        const std::optional<QPoint> corner = windowPosition(std::to_string(m_notesWindow));
        if (!corner || !shot.rect().contains(*corner)) {
            return false;
        }
        const QRgb background = shot.pixel(*corner);
        return countOf(shot, QRect(*corner, QSize(120, 80)), [&](QRgb p) { return p != background; }) > 50;
    })) << "the application's window is not drawn";
}

// 3. The catalogue button and then the back button: the installed list, refilled, shows the application
// with its title and icon.
void EndToEndTest::backToTheInstalledList() {
    clickAt(inLauncher(catalogueButton));
    // The full catalogue, /app, with its row of category tabs above the list.
    EXPECT_TRUE(test::waitFor([&] { return requestCount("/app") + requestCount("/app/") > 0; }, 20s))
        << requestLog();
    const bool allApplications = test::waitFor(
        [&] {
            const QRect tabs(inLauncher(cataloguePaneOrigin), QSize(400, 60));
            return countOf(screen(), tabs, [](QRgb p) { return p == selectedTabBlue; }) > 200;
        },
        20s);
    keepScreenshot("EndToEnd-3a-catalogue-button.png");
    EXPECT_TRUE(allApplications) << "the catalogue button does not show the /app page";

    clickAt(inLauncher(backButton));
    ASSERT_TRUE(waitForListedItem()) << "the installed list stays empty";
    const QRect list(inLauncher(installedList.topLeft()), installedList.size());
    // The item's icon has come.
    test::waitFor([&] { return countOf(screen(), list, orangeish) > 2000; }, 20s);
    const QImage kept = keptScreen("EndToEnd-3b-installed-list.png");
    const QRgb background = kept.pixel(list.topLeft());
    m_listedItem = boundsOf(kept, list, [&](QRgb p) { return p != background; });
    // One item, in the first cell: the icon, and the title under it.
    EXPECT_LT(m_listedItem.left() - list.left(), 40);
    EXPECT_LT(m_listedItem.top() - list.top(), 40);
    EXPECT_LT(m_listedItem.width(), 180);
    const QRect icon = boundsOf(kept, m_listedItem, orangeish);
    EXPECT_GT(countOf(kept, icon, orangeish), 2000) << "the icon's orange note pad is not there";
    const QRect titleBand(m_listedItem.left(), icon.bottom() + 4, m_listedItem.width(),
                          m_listedItem.bottom() - icon.bottom() - 3);
    EXPECT_GT(titleBand.height(), 8) << "nothing under the icon";
    EXPECT_GT(countOf(kept, titleBand, [](QRgb p) { return qGray(p) < 128; }), 30)
        << "no title under the icon";
}

// 4. Double-clicking the item while the application runs (its window minimised by the user) brings
// that window back to the front and asks the updater for nothing.
void EndToEndTest::doubleClickTheRunningApplication() {
    const long manifestsBefore = requestCount("/app/notes/1.txt");
    run("xdotool windowminimize --sync " + std::to_string(m_notesWindow) + " 2>/dev/null");
    ASSERT_TRUE(test::waitFor([&] { return !isViewable(std::to_string(m_notesWindow)); }, 10s));
    EXPECT_NE(activeWindow(), m_notesWindow);

    clickAt(m_listedItem.center(), 2);
    EXPECT_TRUE(test::waitFor([&] { return activeWindow() == m_notesWindow; }, 15s))
        << "active " << activeWindow() << ", application " << m_notesWindow;
    EXPECT_TRUE(isViewable(std::to_string(m_notesWindow)));
    // Once the launcher answers a ping, it has handled the double-click to its end: an updater that it
    // started would run by then (a program is started whole before the start returns), or would have
    // asked for the manifest already.
    EXPECT_TRUE(test::pingWindow(m_launcherWindow));
    EXPECT_FALSE(runningProgram(installFolder(), installFolder() / "up.ryx"));
    EXPECT_EQ(requestCount("/app/notes/1.txt"), manifestsBefore) << requestLog();
    EXPECT_EQ(runningProgram(installFolder(), installFolder() / "app/notes/notes.ryx").value_or(0),
              m_notesPid);
    keepScreenshot("EndToEnd-4-application-to-the-front.png");
}

// 5. The tray menu's exit, confirmed: the application is asked to close and ends, the launcher ends,
// nothing of the install folder is left running.
void EndToEndTest::exitFromTheTrayMenu() {
    ASSERT_NO_FATAL_FAILURE(chooseExitFromTrayMenu("EndToEnd-5a-tray-menu.png"));
    const std::optional<std::string> box = waitForWindow("平台退出提示", 20s);
    ASSERT_TRUE(box.has_value());
    keepScreenshot("EndToEnd-5b-exit-confirmation.png");
    ASSERT_TRUE(confirmBox("平台退出提示"));

    EXPECT_EQ(waitForAdoptedExit(m_notesPid, 30s), 0);
    EXPECT_EQ(waitForAdoptedExit(m_launcherPid, 30s), 0);
    EXPECT_TRUE(test::waitFor([&] { return programsBelow(installFolder()).empty(); }, 10s));
    EXPECT_FALSE(os::isLiveWindow(m_launcherWindow));
    EXPECT_TRUE(test::waitFor([&] { return !os::isLiveWindow(m_notesWindow); }, 10s));
    // Nothing of the launcher is left on the screen: the place of its listed item shows no icon.
    EXPECT_TRUE(keepOnceShown("EndToEnd-5c-all-closed.png", [&](const QImage& shot) {
        return countOf(shot, m_listedItem, orangeish) < 100;
    })) << "the launcher's window is still on the screen";
}

TEST_F(EndToEndTest, FirstInstallAddsStartsBringsToFrontAndExits) {
    ASSERT_NO_FATAL_FAILURE(startServer());
    ASSERT_NO_FATAL_FAILURE(startFreshInstall());
    ASSERT_NO_FATAL_FAILURE(addFromTheCatalogue());
    ASSERT_NO_FATAL_FAILURE(backToTheInstalledList());
    ASSERT_NO_FATAL_FAILURE(doubleClickTheRunningApplication());
    ASSERT_NO_FATAL_FAILURE(exitFromTheTrayMenu());
}

} // namespace
} // namespace qiwu::platform
