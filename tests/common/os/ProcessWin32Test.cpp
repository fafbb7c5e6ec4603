// Programs and windows on Windows: CreateProcess with the command line as it stands, exit codes, a
// window's process and folder, the steps that bring a window back, and WM_CLOSE.
#include "common/os/FileSystem.h"
#include "common/os/NativeWindows.h"
#include "common/os/Process.h"
#include "common/os/StartEnvironment.h"
#include "common/os/WindowOwner.h"

#include "tests/support/ChildProcess.h"
#include "tests/support/GbkText.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WaitFor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <windows.h>

namespace qiwu::os {
namespace {

using namespace std::chrono_literals;

std::optional<WatchedProgram::State> endState(WatchedProgram& program) {
    if (!test::waitFor([&] { return program.state() != WatchedProgram::State::Running; }, 10s)) {
        return std::nullopt;
    }
    return program.state();
}

TEST(ProcessWin32Test, TellsHowAProgramEnded) {
    test::TempFolder temp;
    // record_args fails at once without a record file, and succeeds with one.
    setEnvironmentVariable("QIWU_RECORD_FILE", "");
    std::optional<WatchedProgram> failing = WatchedProgram::start("record_args.exe");
    ASSERT_TRUE(failing);
    EXPECT_EQ(endState(*failing), WatchedProgram::State::Failed);

    setEnvironmentVariable("QIWU_RECORD_FILE", *nativePath(temp / "record.txt"));
    std::optional<WatchedProgram> succeeding = WatchedProgram::start("record_args.exe");
    ASSERT_TRUE(succeeding);
    EXPECT_EQ(endState(*succeeding), WatchedProgram::State::Succeeded);
    EXPECT_FALSE(WatchedProgram::start("missing_program.exe"));
    EXPECT_FALSE(startProgram(""));
}

// The program gets the command line as it stands and splits it by its own runtime's rule: quotes
// keep a blank inside an argument, GBK arguments arrive as they were written.
TEST(ProcessWin32Test, PassesTheCommandLineAsItStands) {
    test::TempFolder temp;
    const text::Text record = temp / "record.txt";
    setEnvironmentVariable("QIWU_RECORD_FILE", *nativePath(record));
    ASSERT_TRUE(setCurrentFolder(temp.path()));
    const text::Text commandLine = "record_args.exe -ryx \"two words\" " + test::gbk("店铺");
    std::optional<WatchedProgram> program = WatchedProgram::start(commandLine);
    ASSERT_TRUE(program);
    ASSERT_EQ(endState(*program), WatchedProgram::State::Succeeded);
    // The current folder, then every argument, each ended by a tab; the program's own path as the
    // runtime reports it. The recorder writes its line end as it is on every system.
    text::Text recorded = readFile(record);
    ASSERT_TRUE(recorded.ends_with("\t\n")) << recorded;
    recorded.pop_back();
    EXPECT_TRUE(recorded.starts_with(temp.path() + "\t")) << recorded;
    EXPECT_TRUE(recorded.ends_with("\t-ryx\ttwo words\t" + test::gbk("店铺") + "\t")) << recorded;
    ASSERT_TRUE(enterProgramFolder());
}

class WindowWin32Test : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(m_windowText.has_value(), true) << "the test window printed no handle";
        m_window = static_cast<WindowHandle>(std::strtol(m_windowText->c_str(), nullptr, 10));
        ASSERT_TRUE(isLiveWindow(m_window));
    }
    HWND hwnd() const { return reinterpret_cast<HWND>(static_cast<std::intptr_t>(m_window)); }

    test::ChildProcess m_process{test::testProgram("test_window"), {"test window"}};
    std::optional<std::string> m_windowText = m_process.readLine();
    WindowHandle m_window = 0;
};

TEST_F(WindowWin32Test, KnowsTheWindowsProcessAndItsFolder) {
    EXPECT_EQ(localWindowProcess(m_window), m_process.pid());
    EXPECT_TRUE(processRunsFrom(m_process.pid(), programFolder()));
    EXPECT_TRUE(isWindowOfFolder(m_window, programFolder(), ThisProcess::DoesNotCount));
    test::TempFolder elsewhere;
    EXPECT_FALSE(isWindowOfFolder(m_window, elsewhere.path(), ThisProcess::DoesNotCount));
    // The folder's name as a prefix of another name is not the folder.
    EXPECT_FALSE(processRunsFrom(m_process.pid(), programFolder().substr(0, programFolder().size() - 1)));
    EXPECT_FALSE(localWindowProcess(0));
    EXPECT_FALSE(isLiveWindow(0));
}

TEST_F(WindowWin32Test, BringsAMinimisedWindowBack) {
    ShowWindow(hwnd(), SW_MINIMIZE);
    ASSERT_TRUE(test::waitFor([&] { return IsIconic(hwnd()) != 0; }));
    EXPECT_TRUE(showNormal(m_window));
    EXPECT_TRUE(deiconify(m_window));
    EXPECT_TRUE(restore(m_window));
    EXPECT_TRUE(raise(m_window));
    activate(m_window); // the system may refuse the foreground; the window is back all the same
    EXPECT_TRUE(test::waitFor([&] { return IsIconic(hwnd()) == 0 && IsWindowVisible(hwnd()) != 0; }));
}

TEST_F(WindowWin32Test, CloseEndsTheProgram) {
    ASSERT_TRUE(postClose(m_window));
    EXPECT_EQ(m_process.waitForExit(), 0);
    EXPECT_FALSE(isLiveWindow(m_window));
    EXPECT_FALSE(postClose(m_window)) << "a window that has gone";
}

} // namespace
} // namespace qiwu::os
