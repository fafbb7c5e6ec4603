#include "tests/support/UpdaterInstall.h"

#include "tests/support/WaitFor.h"

#include <cstdlib>

namespace qiwu::test {

namespace fs = std::filesystem;

UpdaterInstall::UpdaterInstall() {
    fs::create_directories(m_tree);
    fs::create_directories(m_install);
    installUpdater();
    setenv("QIWU_RECORD_FILE", m_record.c_str(), 1);
}

void UpdaterInstall::installUpdater() const {
    const char* bin = std::getenv("QIWU_BIN_DIR");
    fs::copy_file(std::string(bin == nullptr ? "" : bin) + "/up.ryx", m_install / "up.ryx");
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

std::string UpdaterInstall::recordedText(std::chrono::milliseconds timeout) const {
    waitFor([this] { return fs::exists(m_record); }, timeout);
    return readNative(m_record);
}

} // namespace qiwu::test
