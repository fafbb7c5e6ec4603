// The ground of the tests that run the real updater: an install folder with the updater in it, a
// release tree beside it for a server to serve, and the file the started test program records in.
#pragma once

#include "tests/support/TempFolder.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace qiwu::test {

class UpdaterInstall {
protected:
    // Creates the tree and the install folder with the updater, and points the recording test
    // programs at m_record.
    UpdaterInstall();

    // Copies the updater of this build into the install folder.
    void installUpdater() const;
    // The unit's program, as the file tool.ryx of unit "tool", executable.
    void installProgram(const std::string& bytes) const;
    // The install's settings with the update server at host (further lines of [settings] after it),
    // and a run request for unit "tool".
    void configure(const std::string& host, const std::string& moreSettings = {}) const;

    // What the started program recorded, once it has; empty when nothing was recorded in time.
    std::string recordedText(std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
    std::vector<std::string> records() const { return readNativeLines(m_record); }

    TempFolder m_root;
    const std::filesystem::path m_tree = m_root.native() / "tree";
    const std::filesystem::path m_install = m_root.native() / "install";
    const std::filesystem::path m_tool = m_install / "app" / "tool";
    const std::filesystem::path m_record = m_root.native() / "record.txt";
};

} // namespace qiwu::test
