// The Windows edition as its user meets it, under Wine: an install folder with nothing but the Windows
// updater and its settings, against the demo server on a free loopback port. A run request for the
// notes tool adds it; a second release updates it at a screen scale of 150 %, one of its files
// dripping in so that the updater's window is seen mid-download; each time the tool starts
// registered, which this side, the Linux one, reads from the state file. What is on the screen is kept as
// screenshots beside the other tests'. Run by the Windows build's tests (under tests/support/with-wine.sh),
// which name the programs of both builds in the environment.
#include "common/os/Encoding.h"
#include "tests/common/http/TestServers.h"
#include "tests/platform/shell/PlatformProcess.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/DemoServerProcess.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WaitFor.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qiwu::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string updaterTitle = "正在进行软件更新，请勿关闭";
const std::string notesTitle = "便签记事本";

std::string gbk(const std::string& utf8) {
    return os::utf8ToGbk(utf8).value();
}

// The output of a program of the Windows build, run under Wine to its end.
struct WineRun {
    std::optional<int> exitCode;
    std::string output;
};

WineRun runUnderWine(const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<std::string> command{program};
    command.insert(command.end(), arguments.begin(), arguments.end());
    test::ChildProcess process("/usr/bin/wine", command);
    WineRun result;
    while (std::optional<std::string> line = process.readLine(60s)) {
        // The C runtime of Windows programs ends its lines in CR LF.
        if (line->ends_with('\r')) {
            line->pop_back();
        }
        result.output += *line + "\n";
    }
    result.exitCode = process.waitForExit(60s);
    return result;
}

class WineEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name :
             {"QIWU_WINDOWS_BIN_DIR", "QIWU_WINDOWS_NOTES", "QIWU_WINDOWS_TESTS_DIR", "QIWU_BIN_DIR"}) {
            if (environment(name).empty()) {
                GTEST_FAIL() << name << " is not set: run this test from the Windows build's tests";
            }
        }
        fs::create_directories(m_install);
        fs::create_directories(m_tree);
        fs::copy_file(environment("QIWU_WINDOWS_BIN_DIR") + "/up.ryx", m_install / "up.ryx");
        const std::string keyFile = (m_root.native() / "release-key.pem").string();
        test::ChildProcess keygen(environment("QIWU_BIN_DIR") + "/qiwu-release", {"keygen", keyFile});
        m_publicKey = keygen.readLine().value_or("");
        ASSERT_EQ(keygen.waitForExit(), 0);
        m_keyFile = keyFile;
    }

    // The screen's scale for the Windows programs started from now on: 96 dots per inch is 100 %.
    // CTest runs this test alone (RUN_SERIAL), so no other test's windows change with it.
    static void setScreenDpi(int dpi) {
        const WineRun set = runUnderWine("reg", {"add", "HKCU\\Control Panel\\Desktop", "/v", "LogPixels",
                                                 "/t", "REG_DWORD", "/d", std::to_string(dpi), "/f"});
        ASSERT_EQ(set.exitCode, 0) << set.output;
    }

    // A tool that a failed case left running would outlive the test, holding its output open.
    void TearDown() override {
        setScreenDpi(96);
        const fs::path state = m_install / "ryxtx.ini";
        const std::string handle = fs::exists(state) ? iniValue(test::readNative(state), "jb", "notes") : "";
        if (!handle.empty() && runUnderWine(windowProbe(), {handle}).exitCode == 0) {
            closeNotes(handle);
        }
    }

    // Lays out release sequence of the notes tool in the tree, its files at baseUrl, the version text
    // shown in its window being version.
    void publish(int sequence, const std::string& version, const std::string& baseUrl,
                 const std::vector<std::pair<std::string, std::string>>& moreFiles = {}) {
        const fs::path files = m_tree / "files" / "notes";
        fs::remove_all(files);
        fs::create_directories(files);
        fs::create_directories(m_tree / "app" / "notes");
        fs::copy_file(environment("QIWU_WINDOWS_NOTES"), files / "notes.ryx");
        test::writeNative(files / "release.txt", gbk(version));
        for (const auto& [name, content] : moreFiles) {
            test::writeNative(files / name, content);
        }
        test::ChildProcess release(environment("QIWU_BIN_DIR") + "/qiwu-release",
                                   {"--key", m_keyFile, "--sequence", std::to_string(sequence), "--unit",
                                    "notes", "--version-text", version, "--message-text",
                                    "正在下载便签记事本，请稍候……", files.string(), baseUrl,
                                    (m_tree / "app" / "notes" / "1.txt").string()});
        while (release.readLine(60s)) {
        }
        ASSERT_EQ(release.waitForExit(60s), 0);
    }

    void configure(const std::string& host) const {
        test::writeNative(m_install / "qiwu.ini",
                          "[settings]\r\nupdate_host=" + host + "\r\nrelease_keys=" + m_publicKey + "\r\n");
        test::writeNative(m_install / "ryxtx.ini", "[wm]\r\nrun=notes\r\n");
    }

    // The handle the notes tool registered in the state file, once it names a window of that title.
    std::optional<std::string> registeredNotesWindow() const {
        std::optional<std::string> window;
        test::waitFor(
            [&] {
                const fs::path state = m_install / "ryxtx.ini";
                const std::string handle =
                    fs::exists(state) ? iniValue(test::readNative(state), "jb", "notes") : "";
                if (handle.empty()) {
                    return false;
                }
                const WineRun probe = runUnderWine(windowProbe(), {handle});
                if (probe.exitCode == 0 && probe.output == notesTitle + "\n") {
                    window = handle;
                }
                return window.has_value();
            },
            60s);
        return window;
    }

    void closeNotes(const std::string& window) const {
        EXPECT_EQ(runUnderWine(windowProbe(), {"--close", window}).exitCode, 0);
        EXPECT_TRUE(test::waitFor([&] { return runUnderWine(windowProbe(), {window}).exitCode == 1; }, 30s))
            << "the notes tool did not close";
    }

    static std::string windowProbe() { return environment("QIWU_WINDOWS_TESTS_DIR") + "/window_probe.exe"; }

    test::TempFolder m_root;
    const fs::path m_tree = m_root.native() / "tree";
    const fs::path m_install = m_root.native() / "install";
    std::string m_keyFile;
    std::string m_publicKey;
};

TEST_F(WineEndToEndTest, AddsUpdatesAndStartsTheToolRegistered) {
    test::DemoServerProcess server(m_tree);
    ASSERT_GT(server.port(), 0);
    const std::string server1 = "http://" + server.host() + "/files/notes/";
    publish(1, "1.1.0", server1);
    configure(server.host());

    // The add: nothing of the tool is there yet.
    {
        test::ChildProcess updater("/usr/bin/wine", {(m_install / "up.ryx").string()});
        ASSERT_TRUE(updater.started());
        EXPECT_EQ(updater.waitForExit(120s), 0) << "the updater did not end";
    }
    EXPECT_EQ(test::readNative(m_install / "app" / "notes" / "release.txt"), gbk("1.1.0"));
    const std::optional<std::string> added = registeredNotesWindow();
    ASSERT_TRUE(added.has_value()) << "the added tool did not register its window";
    ASSERT_TRUE(waitForWindow(notesTitle, 30s).has_value());
    keepScreenshot("WineEndToEnd-1-tool-added.png");
    closeNotes(*added);

    // The update: the guide of release 2 drips in from a file server of its own, a piece every 60 ms,
    // long enough to see the window at work.
    constexpr std::size_t piece = 4096;
    constexpr std::size_t pieces = 96;
    const std::string guide(piece * pieces, '#');
    test::RawHttpServer files([&](const std::string& request) {
        const std::string target = request.substr(4, request.find(' ', 4) - 4);
        const std::string name = target.substr(target.rfind('/') + 1);
        // The updater asks for a whole file as the range from its start; a plain answer serves that.
        const std::string range = test::headerValue(request, "Range");
        if (name == "guide.txt" && (range.empty() || range == "bytes=0-")) {
            return test::RawHttpServer::Reply{
                .bytes = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(guide.size()) +
                         "\r\nConnection: close\r\n\r\n" + guide.substr(0, piece),
                .repeat = guide.substr(0, piece),
                .repeatEveryMs = 60,
                .repeatCount = pieces - 1};
        }
        const fs::path file = m_tree / "files" / "notes" / name;
        return fs::exists(file)
                   ? test::fileReply(request, test::readNative(file))
                   : test::RawHttpServer::Reply{"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"};
    });
    publish(2, "1.2.0", files.url("/files/notes/"), {{"guide.txt", guide}});
    // At 150 %, as many of the users' screens are: the updater lays itself out for the scale.
    setScreenDpi(144);
    {
        test::ChildProcess updater("/usr/bin/wine", {(m_install / "up.ryx").string()});
        ASSERT_TRUE(updater.started());
        const std::optional<std::string> window = waitForWindow(updaterTitle, 60s);
        const bool dripping = test::waitFor([&] { return files.bytesSent() > 48 * piece; }, 60s);
        keepScreenshot("WineEndToEnd-2-updater-downloading.png");
        EXPECT_TRUE(dripping) << "the guide was not fetched";
        EXPECT_TRUE(window.has_value()) << "no updater window while the guide came in";
        const std::optional<std::pair<int, int>> size = window ? windowSize(*window) : std::nullopt;
        EXPECT_GT(size.value_or(std::pair{0, 0}).first, 398 * 13 / 10)
            << "the window did not grow with the scale";
        EXPECT_LT(files.bytesSent(), guide.size()) << "the screenshot came too late to show the download";
        EXPECT_EQ(updater.waitForExit(120s), 0) << "the updater did not end";
    }
    EXPECT_EQ(test::readNative(m_install / "app" / "notes" / "release.txt"), gbk("1.2.0"));
    EXPECT_EQ(test::readNative(m_install / "app" / "notes" / "guide.txt"), guide);
    const std::optional<std::string> updated = registeredNotesWindow();
    ASSERT_TRUE(updated.has_value()) << "the updated tool did not register its window";
    ASSERT_TRUE(waitForWindow(notesTitle, 30s).has_value());
    keepScreenshot("WineEndToEnd-3-tool-updated.png");
    closeNotes(*updated);
}

} // namespace
} // namespace qiwu::platform
