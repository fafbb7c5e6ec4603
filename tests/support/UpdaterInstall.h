// The ground of the tests that run the real updater: an install folder with the updater in it, a
// release tree beside it for a server to serve, and the file the started test program records in.
//
// With QIWU_WINDOWS_BIN_DIR and QIWU_WINDOWS_TESTS_DIR naming the Windows build's programs and test
// programs, the same tests run the Windows updater under Wine (see underWine): the Windows build's
// tests start them so, with a Wine session of their own.
#pragma once

#include "tests/support/ChildProcess.h"
#include "tests/support/Records.h"
#include "tests/support/TempFolder.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace qiwu::test {

class UpdaterInstall {
protected:
    // Creates the tree and the install folder with the updater, and points the recording test
    // programs at m_record.
    UpdaterInstall();
    // True when the updater under test is the Windows one, run under Wine.
    static bool underWine();
    // Copies the updater under test into the install folder.
    void installUpdater() const;
    // Starts the updater file of the install folder (up.ryx unless named), under Wine where it is a
    // Windows program.
    std::unique_ptr<ChildProcess> startUpdater(const std::string& file = "up.ryx") const;
    // The test program name of the build under test ("record_args"), as a path.
    static std::string testProgramUnderTest(const std::string& name);
    // A path as the programs under test name it: the native one, or Wine's Windows form ("Z:\tmp\...").
    static std::string startedPath(const std::filesystem::path& path);
    // The unit's program, as the file tool.ryx of unit "tool", executable.
    void installProgram(const std::string& bytes) const;
    // The install's settings with the update server at host (further lines of [settings] after it),
    // and a run request for unit "tool".
    void configure(const std::string& host, const std::string& moreSettings = {}) const;
    // What the started programs recorded, once a whole line is there; empty when nothing was
    // recorded in time (see Records.h).
    std::string recordedText(std::chrono::milliseconds timeout = std::chrono::seconds(5)) const {
        return test::recordedText(m_record, timeout);
    }
    // The records whose lines have ended.
    std::vector<std::string> records() const { return endedRecords(m_record); }

    TempFolder m_root;
    const std::filesystem::path m_tree = m_root.native() / "tree";
    const std::filesystem::path m_install = m_root.native() / "install";
    const std::filesystem::path m_tool = m_install / "app" / "tool";
    const std::filesystem::path m_record = m_root.native() / "record.txt";
};

} // namespace qiwu::test
