// The Debian package as a user meets it: made from this build, unpacked into a scratch root, and its
// starter run as an ordinary user under the test display. The first start makes the user's own copy
// of the programs, whose launcher registers its window; the second start goes straight to that copy.
#include "common/os/NativeWindows.h"
#include "tests/platform/shell/PlatformProcess.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/LoopbackSocket.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WaitFor.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace qiwu::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The user the starter runs as: the system's unprivileged "nobody".
constexpr uid_t userId = 65534;
constexpr gid_t groupId = 65534;
constexpr const char* mainWindowTitle = "栖梧应用平台";

std::string quoted(const fs::path& path) {
    return "'" + path.string() + "'";
}

struct FileIdentity {
    ino_t inode = 0;
    uid_t owner = 0;
};

std::optional<FileIdentity> identityOf(const fs::path& file) {
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return FileIdentity{status.st_ino, status.st_uid};
}

class PackageTest : public ::testing::Test {
protected:
    // A launcher left over by a failed case would hold the test's output open.
    ~PackageTest() override {
        for (const std::string& window : windowsTitled(mainWindowTitle)) {
            os::postClose(std::stoi(window));
        }
    }

    PackageTest() {
        fs::permissions(m_scratch.native(), fs::perms::owner_all | fs::perms::group_read |
                                                fs::perms::group_exec | fs::perms::others_read |
                                                fs::perms::others_exec);
    }

    // Makes the package with CPack from the build folder; its path, empty when none was made.
    fs::path makePackage() {
        const fs::path build = fs::path(environment("QIWU_BIN_DIR")).parent_path();
        const fs::path out = m_scratch.native() / "out";
        run("cd " + quoted(build) + " && cpack -G DEB -B " + quoted(out) + " >" +
            quoted(m_scratch.native() / "cpack.log") + " 2>&1");
        for (const auto& entry : fs::directory_iterator(out)) {
            if (entry.path().extension() == ".deb") {
                return entry.path();
            }
        }
        return {};
    }

    // Runs the starter as the user, with a home folder of its own and no XDG_DATA_HOME, so the
    // default data folder applies; then answers the launcher's boxes (no branding file yet, nothing
    // installed yet) and waits for its main window.
    std::string startAsUser() {
        test::ChildProcess starter(
            "/usr/bin/setpriv",
            {"--reuid=" + std::to_string(userId), "--regid=" + std::to_string(groupId), "--clear-groups",
             "/usr/bin/env", "-u", "XDG_DATA_HOME", "-u", "LSAN_OPTIONS",
             // The user cannot read the build's leak suppressions; the programs'
             // leaks are checked where they run as the tester.
             "ASAN_OPTIONS=detect_leaks=0:new_delete_type_mismatch=0", "HOME=" + m_home.string(),
             "USER=nobody", (m_package / "qiwu-platform").string()});
        EXPECT_TRUE(starter.started());
        // The user's start says once that the branding file is missing, then hands over to the
        // updater, which finds no update server and starts the launcher as it is; that one says it
        // again and asks for a first application.
        EXPECT_TRUE(closeBox("文件丢失"));
        EXPECT_EQ(starter.waitForExit(60s), 0);
        EXPECT_TRUE(closeBox("文件丢失"));
        EXPECT_TRUE(closeBox("提示"));
        return waitForWindow(mainWindowTitle).value_or("");
    }

    void closeLauncher(const std::string& window) {
        EXPECT_TRUE(os::postClose(std::stoi(window)));
        EXPECT_TRUE(test::waitFor([] { return windowsTitled(mainWindowTitle).empty(); }, 30s));
    }

    test::TempFolder m_scratch;
    // Where the installation's update host points: it refuses connections for the whole test.
    const test::RefusingPort m_noUpdateServer;
    fs::path m_root = m_scratch.native() / "root";
    fs::path m_package = m_root / "opt/qiwu-platform";
    fs::path m_home = m_scratch.native() / "home";
};

TEST_F(PackageTest, FirstStartMakesTheUsersCopyAndLaterStartsReuseIt) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root: the starter is run as another, ordinary user";
    }
    const fs::path deb = makePackage();
    ASSERT_FALSE(deb.empty()) << test::readNative(m_scratch.native() / "cpack.log");

    // The libraries the programs link against, and what they load without linking.
    const std::string depends = run("dpkg-deb -f " + quoted(deb) + " Depends");
    for (const char* package : {"libqt6webenginecore6 (", "libcurl4 (", "libx11-6", "libssl3 (",
                                "libqt6webenginecore6-bin", "qt6-qpa-plugins"}) {
        EXPECT_NE(depends.find(package), std::string::npos) << package << " in " << depends;
    }

    run("dpkg-deb -x " + quoted(deb) + " " + quoted(m_root));
    for (const char* file : {"platform", "up.ryx", "qiwu-platform", "qiwu.ini", "release.seq",
                             "tools/qiwu-release", "tools/qiwu-branding", "tools/qiwu-demo-server"}) {
        EXPECT_TRUE(fs::is_regular_file(m_package / file)) << file;
    }
    const fs::path share = m_root / "usr/share";
    EXPECT_TRUE(fs::is_regular_file(share / "metainfo/example.qiwu_apps.platform.metainfo.xml"));
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const std::string name = std::to_string(size) + "x" + std::to_string(size);
        const fs::path icon = share / "icons/hicolor" / name / "apps/qiwu-platform.png";
        EXPECT_EQ(run("identify -format '%wx%h' " + quoted(icon) + " 2>&1"), name) << icon;
    }
    const std::string entry = test::readNative(share / "applications/qiwu-platform.desktop");
    EXPECT_NE(entry.find("\nExec=/opt/qiwu-platform/qiwu-platform\n"), std::string::npos) << entry;

    // The installation's defaults name the maker's servers; here nothing answers, so the updater
    // starts the launcher as it is.
    const std::string defaults = test::readNative(m_package / "qiwu.ini");
    const std::size_t hostLine = defaults.find("\nupdate_host=");
    ASSERT_NE(hostLine, std::string::npos) << defaults;
    test::writeNative(m_package / "qiwu.ini", defaults.substr(0, hostLine) + "\nupdate_host=127.0.0.1:" +
                                                  std::to_string(m_noUpdateServer.port()) +
                                                  defaults.substr(defaults.find('\n', hostLine + 1)));
    fs::create_directory(m_home);
    ASSERT_EQ(::chown(m_home.c_str(), userId, groupId), 0);

    const std::string first = startAsUser();
    ASSERT_FALSE(first.empty());
    const fs::path userFolder = m_home / ".local/share/qiwu-platform";
    const std::optional<FileIdentity> launcher = identityOf(userFolder / "platform");
    ASSERT_TRUE(launcher.has_value());
    EXPECT_EQ(launcher->owner, userId);
    for (const char* file : {"up.ryx", "qiwu.ini", "ryxtx.ini"}) {
        EXPECT_TRUE(fs::is_regular_file(userFolder / file)) << file;
    }
    // The package's floor of release sequences, the user's own from the first start.
    EXPECT_EQ(test::readNative(userFolder / "release.seq"), test::readNative(m_package / "release.seq"));
    EXPECT_EQ(identityOf(userFolder / "release.seq").value_or(FileIdentity{}).owner, userId);
    EXPECT_EQ(iniValue(test::readNative(userFolder / "ryxtx.ini"), "jb", "pt"), first);
    // The window's class is the one the desktop entry names, so the desktop puts it under the entry.
    const std::size_t classLine = entry.find("\nStartupWMClass=");
    ASSERT_NE(classLine, std::string::npos);
    const std::string windowClass =
        entry.substr(classLine + 16, entry.find('\n', classLine + 1) - classLine - 16);
    EXPECT_NE(run("xprop -id " + first + " WM_CLASS").find("\"" + windowClass + "\"\n"), std::string::npos);
    closeLauncher(first);

    // A later start takes the copy as it is, the user's settings included.
    const std::string userSettings = test::readNative(userFolder / "qiwu.ini") + "; the user's own line\n";
    test::writeNative(userFolder / "qiwu.ini", userSettings);
    const std::string second = startAsUser();
    ASSERT_FALSE(second.empty());
    EXPECT_EQ(identityOf(userFolder / "platform")->inode, launcher->inode);
    EXPECT_EQ(test::readNative(userFolder / "qiwu.ini"), userSettings);
    EXPECT_EQ(iniValue(test::readNative(userFolder / "ryxtx.ini"), "jb", "pt"), second);
    closeLauncher(second);
}

} // namespace
} // namespace qiwu::platform
