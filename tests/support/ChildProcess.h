// A program started by a test, with its standard output readable line by line, ended at the end of
// the test if it still runs.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace qiwu::test {

class ChildProcess {
public:
    // Starts program (a native path) with the arguments; started() tells whether it worked.
    explicit ChildProcess(const std::string& program, const std::vector<std::string>& arguments = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return m_pid > 0; }
    pid_t pid() const { return m_pid; }
    // The next line of standard output, without its line break; nullopt on end of output or timeout.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // The exit code once the process has ended; nullopt when it still runs after the timeout or was
    // ended by a signal.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    bool running();
    // The most memory the process ever held resident, in KiB; known once it has ended and been
    // waited for (waitForExit, running).
    std::optional<long> peakResidentKiB() const { return m_peakResidentKiB; }

private:
    // Reaps the process when it has ended, keeping its status and its peak memory.
    bool reap();

    pid_t m_pid = -1;
    // The process handle, on Windows: the exit code is known only through it.
    std::intptr_t m_process = 0;
    int m_stdout = -1;
    std::string m_buffer;
    std::optional<int> m_status;
    std::optional<long> m_peakResidentKiB;
};

// The folder of the test programs (x_test_window, record_args): QIWU_TEST_BIN_DIR, set by CTest.
std::string testProgram(const std::string& name);

// An X test window in a process of its own; its id is known once it has been mapped. It runs in folder
// (a native path), in the test's current folder when that is empty.
struct XWindowProcess {
    explicit XWindowProcess(const std::string& title = "x test window", const std::string& folder = {});
    ChildProcess process;
    std::int32_t id = 0;
};

#ifndef _WIN32
// The processes whose parent is this one, in order, ended ones not yet waited for included.
std::vector<pid_t> childProcessIds();
#endif

} // namespace qiwu::test
