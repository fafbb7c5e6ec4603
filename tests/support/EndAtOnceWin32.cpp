/*
 * Terminates its own process with endedAtOnceExitCode; the abort upholds [[noreturn]] if that
 * fails.
 */
#include "tests/support/EndAtOnce.h"

#include <cstdlib>
#include <windows.h>

namespace qiwu::test {

void endAtOnce() {
    TerminateProcess(GetCurrentProcess(), endedAtOnceExitCode);
    std::abort();
}

} // namespace qiwu::test
