#include "tests/support/ChildProcess.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace qiwu::test {

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    // The child does not need the read end; it writes through the copy made on its standard
    // output.
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> argp;
    // argp points into the strings of argv, so argv must stay unchanged until the spawn call has
    // returned.
    for (std::string& a : argv) {
        argp.push_back(a.data());
    }
    argp.push_back(nullptr);
    if (posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argp.data(), environ) != 0) {
        m_pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    // While the parent held a write end, read would never report the end of output after the child
    // has gone.
    close(pipeFds[1]);
    m_stdout = pipeFds[0];
}

ChildProcess::~ChildProcess() {
    if (running()) {
        kill(m_pid, SIGKILL);
        // Collects the killed child, which would otherwise remain as a zombie.
        waitForExit();
    }
    if (m_stdout >= 0) {
        close(m_stdout);
    }
}

std::optional<std::string> ChildProcess::readLine(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Looked at before reading, since one read can bring several lines: "a\nb\n" gives "a" now
        // and "b" on the next call without touching the pipe.
        if (const std::size_t end = m_buffer.find('\n'); end != std::string::npos) {
            std::string line = m_buffer.substr(0, end);
            m_buffer.erase(0, end + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // poll gets only the time left, so output arriving in small pieces does not extend the
        // timeout.
        pollfd fd{m_stdout, POLLIN, 0};
        if (left.count() <= 0 || poll(&fd, 1, static_cast<int>(left.count())) <= 0) {
            return std::nullopt;
        }
        char chunk[256];
        const ssize_t n = read(m_stdout, chunk, sizeof chunk);
        if (n <= 0) {
            return std::nullopt;
        }
        m_buffer.append(chunk, static_cast<std::size_t>(n));
    }
}

std::optional<int> ChildProcess::waitForExit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!m_status && m_pid > 0) {
        // Tried before the deadline is checked, so even a timeout of zero notices a process that
        // has already ended.
        if (reap()) {
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The -1 that reap stores for an unknown status fails WIFEXITED too, so it gives no exit code.
    if (!m_status || !WIFEXITED(*m_status)) {
        return std::nullopt;
    }
    return WEXITSTATUS(*m_status);
}

bool ChildProcess::running() {
    if (m_pid <= 0 || m_status) {
        return false;
    }
    return !reap();
}

bool ChildProcess::reap() {
    int status = 0;
    rusage usage{};
    // WNOHANG makes this return 0 at once while the child still runs; wait4 delivers the peak
    // memory together with the status.
    const pid_t done = wait4(m_pid, &status, WNOHANG, &usage);
    if (done == m_pid) {
        m_status = status;
        m_peakResidentKiB = usage.ru_maxrss;
        return true;
    }
    // Waited for elsewhere: gone without a status.
    if (done < 0) {
        m_status = -1;
        return true;
    }
    return false;
}

std::string testProgram(const std::string& name) {
    const char* folder = std::getenv("QIWU_TEST_BIN_DIR");
    return std::string(folder != nullptr ? folder : ".") + "/" + name;
}

XWindowProcess::XWindowProcess(const std::string& title, const std::string& folder)
    : process(testProgram("x_test_window"),
              folder.empty() ? std::vector<std::string>{title} : std::vector<std::string>{title, folder}) {
    if (const std::optional<std::string> line = process.readLine()) {
        // Text that does not begin with a number gives 0, the same id as when no line came.
        id = static_cast<std::int32_t>(std::strtol(line->c_str(), nullptr, 10));
    }
}

std::vector<pid_t> childProcessIds() {
    std::vector<pid_t> children;
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string content;
        if (!std::getline(stat, content)) {
            continue;
        }
        // pid (name) state ppid ...; the name may hold blanks, so read from the last ')'.
        std::istringstream rest(content.substr(content.rfind(')') + 1));
        char state = 0;
        pid_t parent = 0;
        if (rest >> state >> parent && parent == getpid()) {
            children.push_back(static_cast<pid_t>(std::stoi(entry.path().filename().string())));
        }
    }
    std::sort(children.begin(), children.end());
    return children;
}

} // namespace qiwu::test
