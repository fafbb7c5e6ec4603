// Starting other programs.
#pragma once

#include "common/text/TextOps.h"

#include <cstdint>
#include <optional>

namespace qiwu::os {

// Starts the program of a command line (split as text::splitCommandLine does) with its arguments and
// does not wait for it. The program runs directly, never through a shell. A bare name is looked up in
// the running program's folder, then in the current folder, never on PATH; a path with folders is
// taken from the current folder. The program shares the environment and the current folder, and gets
// no open files beyond standard input, output and error; it is reaped in the background when it ends.
// False when the program could not be started.
bool startProgram(std::string_view commandLine);

// A program started as startProgram starts one, and then watched for a while: whether it ends soon,
// and how, tells whether it works.
class WatchedProgram {
public:
    // Ended: ended by a signal from outside (killed, the session ending), which tells nothing of
    // whether the program works.
    enum class State { Running, Succeeded, Failed, Ended };

    // Nothing when the program could not be started.
    static std::optional<WatchedProgram> start(std::string_view commandLine);
    WatchedProgram(WatchedProgram&& other) noexcept;
    WatchedProgram& operator=(WatchedProgram&&) = delete;
    WatchedProgram(const WatchedProgram&) = delete;
    WatchedProgram& operator=(const WatchedProgram&) = delete;
    // Stops watching: a program that still runs goes on and is reaped in the background.
    ~WatchedProgram();

    // Running, or how it ended: Succeeded with exit code 0, Failed with another or by a signal of a
    // fault of its own (a crash, an abort), Ended by any other signal. Does not wait.
    State state();

private:
    // The started process as the system names it: its id on POSIX, its handle on Windows (where an
    // id alone would lose the exit code once the process has ended). 0 for none.
    using ProcessToken = std::intptr_t;
    explicit WatchedProgram(ProcessToken process) : m_pid(process) {}
    ProcessToken m_pid;
    State m_state = State::Running;
};

} // namespace qiwu::os
