#include "common/os/Process.h"

#include "common/os/Encoding.h"
#include "common/os/FileSystem.h"
#include "common/os/PosixModes.h"
#include "common/os/UniqueHandle.h"
#include "common/text/CommandLine.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace qiwu::os {

namespace {

// Owns the attributes of one posix_spawn call.
class SpawnAttributes {
public:
    SpawnAttributes() : m_ready(posix_spawnattr_init(&m_attributes) == 0) {}
    ~SpawnAttributes() {
        if (m_ready) {
            posix_spawnattr_destroy(&m_attributes);
        }
    }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    // Used in place only: nothing promises that an initialised attributes object survives a move.
    SpawnAttributes(SpawnAttributes&&) = delete;
    SpawnAttributes& operator=(SpawnAttributes&&) = delete;

    bool ready() const { return m_ready; }
    posix_spawnattr_t* get() { return &m_attributes; }

private:
    posix_spawnattr_t m_attributes{};
    bool m_ready;
};

// Owns the file actions of one posix_spawn call.
class SpawnFileActions {
public:
    SpawnFileActions() : m_ready(posix_spawn_file_actions_init(&m_actions) == 0) {}
    ~SpawnFileActions() {
        if (m_ready) {
            posix_spawn_file_actions_destroy(&m_actions);
        }
    }
    SpawnFileActions(const SpawnFileActions&) = delete;
    SpawnFileActions& operator=(const SpawnFileActions&) = delete;
    SpawnFileActions(SpawnFileActions&&) = delete; // used in place only, as above
    SpawnFileActions& operator=(SpawnFileActions&&) = delete;

    bool ready() const { return m_ready; }
    posix_spawn_file_actions_t* get() { return &m_actions; }

private:
    posix_spawn_file_actions_t m_actions{};
    bool m_ready;
};

bool hasFolderPart(std::string_view path) {
    return path.find_first_of("\\/") != std::string_view::npos;
}

bool isRegularFile(const std::string& nativePath) {
    struct stat status {};
    return ::stat(nativePath.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// The native path of the program to run. A bare name is searched for in the program's own folder and
// then in the current folder, as the launcher and the updater find "up.ryx" and each other; PATH is
// never searched, so a same-named program elsewhere on the system can never stand in.
std::optional<std::string> resolveProgram(const text::Text& program) {
    if (hasFolderPart(program)) {
        return nativePath(program);
    }
    for (const text::Text& folder : {programFolder(), currentFolder()}) {
        if (folder.empty()) {
            continue;
        }
        const std::optional<std::string> candidate =
            nativePath(folder.ends_with('\\') ? folder + program : folder + "\\" + program);
        if (candidate && isRegularFile(*candidate)) {
            return candidate;
        }
    }
    return std::nullopt;
}

// The native path with every link resolved; empty when it cannot be resolved.
std::string canonicalPath(const char* path) {
    const std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path, nullptr), &std::free);
    return resolved ? resolved.get() : "";
}

// Programs copied by hand or unpacked from an archive often lack the execute bit, and the start would
// fail without a word. A regular file that really lies inside the install folder (the current folder,
// links resolved, so that a link cannot lead the change outside) is made runnable. The root is no
// install folder: there every file of the system would count as inside. The mode is changed through
// the file opened without following a link, so that a link put in its place after the check cannot
// lead the change elsewhere either.
bool grantExecuteInsideInstallFolder(const std::string& program) {
    const std::string resolvedFile = canonicalPath(program.c_str());
    const std::string resolvedFolder = canonicalPath(".");
    if (resolvedFile.empty() || resolvedFolder.empty() || resolvedFolder == "/" ||
        !resolvedFile.starts_with(resolvedFolder + "/")) {
        return false;
    }
    // O_NONBLOCK so that a FIFO put in its place cannot hang the open.
    const UniqueFd file = ownFd(::open(resolvedFile.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    struct stat status {};
    return file && fstat(file.get().fd, &status) == 0 && S_ISREG(status.st_mode) &&
           fchmod(file.get().fd, withExecuteWhereRead(status.st_mode & 07777)) == 0;
}

// Waits for the child on a thread of its own, so that it does not stay a zombie for as long as the
// launcher runs, while the caller goes on at once.
void reapLater(pid_t child) {
    try {
        std::thread([child] {
            while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: the child still runs and is reaped when this process ends.
    }
}

// Starts the program of the command line; its process id, nothing when it could not be started.
std::optional<pid_t> spawnProgram(std::string_view commandLine) {
    const text::TextList tokens = text::splitCommandLine(commandLine);
    if (tokens.empty() || tokens.front().empty()) {
        return std::nullopt;
    }
    const std::optional<std::string> program = resolveProgram(tokens.front());
    if (!program || program->empty()) {
        return std::nullopt;
    }

    std::vector<std::string> arguments{*program};
    for (std::size_t i = 1; i < tokens.size(); ++i) {
        std::optional<std::string> argument = gbkToUtf8(tokens[i]);
        if (!argument) {
            return std::nullopt;
        }
        arguments.push_back(std::move(*argument));
    }
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    // The new program starts with no signal blocked and every signal at its default action, whatever
    // the calling thread (a Qt or worker thread) has set for itself.
    SpawnAttributes attributes;
    sigset_t noSignals;
    sigset_t allSignals;
    sigemptyset(&noSignals);
    sigfillset(&allSignals);
    if (!attributes.ready() || posix_spawnattr_setsigmask(attributes.get(), &noSignals) != 0 ||
        posix_spawnattr_setsigdefault(attributes.get(), &allSignals) != 0 ||
        posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) != 0) {
        return std::nullopt;
    }

    // The new program gets standard input, output and error and nothing else, like a program started
    // without inheriting handles: descriptors that a library opened without O_CLOEXEC (sockets, pipes,
    // files) must not stay open for as long as the started program runs.
    SpawnFileActions fileActions;
    if (!fileActions.ready() || posix_spawn_file_actions_addclosefrom_np(fileActions.get(), 3) != 0) {
        return std::nullopt;
    }

    // glibc's posix_spawn reports a failed exec (missing file, no execute permission) as its result
    // and reaps that child itself.
    const auto spawn = [&](pid_t& child) {
        return posix_spawn(&child, program->c_str(), fileActions.get(), attributes.get(), argv.data(),
                           environ);
    };
    pid_t child = 0;
    int result = spawn(child);
    if (result == EACCES && grantExecuteInsideInstallFolder(*program)) {
        result = spawn(child);
    }
    if (result != 0) {
        return std::nullopt;
    }
    return child;
}

// How a program with the wait status ended.
WatchedProgram::State endState(int status) {
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status) == 0 ? WatchedProgram::State::Succeeded : WatchedProgram::State::Failed;
    }
    // The signals the system sends a program for what it did itself; the others come from outside.
    switch (WTERMSIG(status)) {
    case SIGSEGV:
    case SIGBUS:
    case SIGILL:
    case SIGFPE:
    case SIGABRT:
    case SIGSYS:
    case SIGTRAP:
        return WatchedProgram::State::Failed;
    default:
        return WatchedProgram::State::Ended;
    }
}

} // namespace

bool startProgram(std::string_view commandLine) {
    const std::optional<pid_t> child = spawnProgram(commandLine);
    if (child) {
        reapLater(*child);
    }
    return child.has_value();
}

std::optional<WatchedProgram> WatchedProgram::start(std::string_view commandLine) {
    const std::optional<pid_t> child = spawnProgram(commandLine);
    return child ? std::optional<WatchedProgram>(WatchedProgram(*child)) : std::nullopt;
}

WatchedProgram::WatchedProgram(WatchedProgram&& other) noexcept
    : m_pid(std::exchange(other.m_pid, 0)), m_state(other.m_state) {}

WatchedProgram::~WatchedProgram() {
    if (m_pid > 0 && m_state == State::Running) {
        reapLater(static_cast<pid_t>(m_pid));
    }
}

WatchedProgram::State WatchedProgram::state() {
    if (m_pid <= 0 || m_state != State::Running) {
        return m_state;
    }
    int status = 0;
    pid_t done = 0;
    while ((done = waitpid(static_cast<pid_t>(m_pid), &status, WNOHANG)) < 0 && errno == EINTR) {
    }
    if (done == m_pid) {
        m_state = endState(status);
    } else if (done < 0) {
        m_state = State::Succeeded; // reaped elsewhere: nothing tells of a failure
    }
    return m_state;
}

} // namespace qiwu::os
