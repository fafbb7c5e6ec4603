#include "tests/support/UpdaterInstall.h"

#include "common/os/StartEnvironment.h"

#include <algorithm>
#include <cstdlib>

namespace qiwu::test {

namespace fs = std::filesystem;

namespace {

std::string environment(const char* name) {
    return os::environmentVariable(name).value_or(std::string());
}

} // namespace

UpdaterInstall::UpdaterInstall() {
    fs::create_directories(m_tree);
    fs::create_directories(m_install);
    installUpdater();
    setenv("QIWU_RECORD_FILE", m_record.c_str(), 1);
}

bool UpdaterInstall::underWine() {
    return !environment("QIWU_WINDOWS_BIN_DIR").empty();
}

void UpdaterInstall::installUpdater() const {
    fs::copy_file(environment(underWine() ? "QIWU_WINDOWS_BIN_DIR" : "QIWU_BIN_DIR") + "/up.ryx",
                  m_install / "up.ryx");
}

std::unique_ptr<ChildProcess> UpdaterInstall::startUpdater(const std::string& file) const {
    const std::string path = (m_install / file).string();
    return underWine() ? std::make_unique<ChildProcess>("/usr/bin/wine", std::vector<std::string>{path})
                       : std::make_unique<ChildProcess>(path);
}

std::string UpdaterInstall::testProgramUnderTest(const std::string& name) {
    if (!underWine()) {
        return testProgram(name);
    }
    return environment("QIWU_WINDOWS_TESTS_DIR") + "/" + name +
           (fs::path(name).has_extension() ? "" : ".exe");
}

std::string UpdaterInstall::startedPath(const fs::path& path) {
    if (!underWine()) {
        return path.string();
    }
    // Wine's drive Z: is the root of the Linux file system.
    std::string windows = "Z:" + path.string();
    std::replace(windows.begin(), windows.end(), '/', '\\');
    return windows;
}

void UpdaterInstall::installProgram(const std::string& bytes) const {
    fs::create_directories(m_tool);
    writeNative(m_tool / "tool.ryx", bytes);
    fs::permissions(m_tool / "tool.ryx", fs::perms::owner_all, fs::perm_options::add);
}

void UpdaterInstall::configure(const std::string& host, const std::string& moreSettings) const {
    writeNative(m_install / "qiwu.ini", "[settings]\r\nupdate_host=" + host + "\r\n" + moreSettings);
    writeNative(m_install / "ryxtx.ini", "[wm]\r\nrun=tool\r\n");
}

} // namespace qiwu::test
