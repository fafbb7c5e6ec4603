// Linked into test builds of a program only: makes the program's file steps fail or kills the program
// at a chosen step, as QIWU_FILE_FAULT says: "kill:N" ends the process at once, as a kill does, just
// before the N-th write, rename, link, sync or removal (from 1), "enospc:N" makes that step fail as on
// a full disk. With QIWU_FILE_STEPS naming a file, the number of steps taken is written there when the
// program ends.
#include "common/os/FileFaults.h"
#include "tests/support/EndAtOnce.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

enum class Fault { None, Kill, NoSpace };

struct Plan {
    Fault fault = Fault::None;
    long step = 0;
};

Plan planFromEnvironment() {
    const char* value = std::getenv("QIWU_FILE_FAULT");
    const std::string text = value == nullptr ? "" : value;
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos) {
        return {};
    }
    const std::string kind = text.substr(0, colon);
    const long step = std::strtol(text.c_str() + colon + 1, nullptr, 10);
    return {kind == "kill" ? Fault::Kill : kind == "enospc" ? Fault::NoSpace : Fault::None, step};
}

const Plan plan = planFromEnvironment();
std::atomic<long> steps{0};

int faultAt(qiwu::os::FileStep step) {
    // Reads change nothing on disk: the steps counted are those of writes.
    if (step == qiwu::os::FileStep::Read || ++steps != plan.step) {
        return 0;
    }
    if (plan.fault == Fault::Kill) {
        qiwu::test::endAtOnce();
    }
    return plan.fault == Fault::NoSpace ? ENOSPC : 0;
}

// Counts the steps from the start and reports them at the end.
struct Installed {
    Installed() { qiwu::os::setFileStepHook(faultAt); }
    ~Installed() {
        if (const char* path = std::getenv("QIWU_FILE_STEPS")) {
            std::ofstream(path) << steps.load() << '\n';
        }
    }
};

const Installed installed;

} // namespace
