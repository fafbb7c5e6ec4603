/*
 * Raises SIGKILL; the abort after it upholds [[noreturn]] should raise return.
 */
#include "tests/support/EndAtOnce.h"

#include <csignal>
#include <cstdlib>

namespace qiwu::test {

void endAtOnce() {
    std::raise(SIGKILL);
    std::abort();
}

} // namespace qiwu::test
