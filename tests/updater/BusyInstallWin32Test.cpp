// An install on Windows, where a file can be open in ways that forbid replacing it: a running program's
// file is renamed away and replaced, while a file another program holds without sharing its removal
// stops the whole install, naming the file, and leaves the unit as it was for the next start.
#include "updater/InstallJournal.h"

#include "common/os/FileSystem.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ShortDigest.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace qiwu::updater {
namespace {

namespace fs = std::filesystem;

class BusyInstallWin32Test : public ::testing::Test {
protected:
    BusyInstallWin32Test() {
        fs::create_directories(m_tool / ".staging");
        fs::copy_file(test::testProgram("hold_file"), m_tool / "tool.ryx");
        m_oldProgram = test::readNative(m_tool / "tool.ryx");
        test::writeNative(m_tool / "data.txt", "old data");
    }

    // Stages a new program and new data and installs them.
    std::optional<InstallFailure> installNewFiles() const {
        test::writeNative(m_tool / ".staging" / "0.part", "new program");
        test::writeNative(m_tool / ".staging" / "1.part", "new data");
        return UnitInstall(m_unit).install({{"data.txt", "1.part", test::shortMd5("new data")},
                                            {"tool.ryx", "0.part", test::shortMd5("new program")}});
    }

    test::TempFolder m_install;
    const fs::path m_tool = m_install.native() / "app" / "tool";
    const text::Text m_unit = m_install / "app\\tool\\";
    std::string m_oldProgram;
};

TEST_F(BusyInstallWin32Test, ARunningProgramIsReplaced) {
    test::ChildProcess running((m_tool / "tool.ryx").string(), {"run"});
    ASSERT_EQ(running.readLine(), "held");
    ASSERT_EQ(installNewFiles(), std::nullopt);
    UnitInstall(m_unit).commit();
    EXPECT_EQ(test::readNative(m_tool / "tool.ryx"), "new program");
    EXPECT_EQ(test::readNative(m_tool / "data.txt"), "new data");
    EXPECT_TRUE(running.running());
}

TEST_F(BusyInstallWin32Test, AFileHeldOpenStopsTheWholeInstallAndNamesIt) {
    {
        test::ChildProcess holder(test::testProgram("hold_file"), {"open", (m_tool / "tool.ryx").string()});
        ASSERT_EQ(holder.readLine(), "held");
        const std::optional<InstallFailure> failure = installNewFiles();
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->busyFile, text::Text("tool.ryx")) << failure->reason;
        EXPECT_EQ(test::readNative(m_tool / "tool.ryx"), m_oldProgram);
        EXPECT_EQ(test::readNative(m_tool / "data.txt"), "old data") << "the install was not undone whole";
        EXPECT_FALSE(UnitInstall(m_unit).unfinished());
    }
    // Once the other program has let go, the next start installs.
    ASSERT_EQ(installNewFiles(), std::nullopt);
    UnitInstall(m_unit).commit();
    EXPECT_EQ(test::readNative(m_tool / "tool.ryx"), "new program");
}

} // namespace
} // namespace qiwu::updater
