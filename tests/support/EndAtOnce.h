// Ends the test build of a program the way a kill from outside does: at once, without destructors or
// flushed buffers.
#pragma once

namespace qiwu::test {

// The exit code a Windows process ended so has (POSIX ends it by SIGKILL, with no exit code): the one
// a shell gives a program killed by SIGKILL.
inline constexpr int endedAtOnceExitCode = 137;

[[noreturn]] void endAtOnce();

} // namespace qiwu::test
