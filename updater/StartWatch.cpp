#include "updater/StartWatch.h"

#include <thread>

namespace qiwu::updater {

namespace {

// Often enough that a failed start is put right before the user wonders, rarely enough to cost
// nothing: the state file is read each time.
constexpr std::chrono::milliseconds pollPeriod{100};

} // namespace

StartOutcome watchStart(os::WatchedProgram& program, const std::function<bool()>& registered,
                        std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        switch (program.state()) {
        case os::WatchedProgram::State::Failed:
            return StartOutcome::Failed;
        case os::WatchedProgram::State::Succeeded:
        // Killed, or the session ended: whatever ended it, the release did not fail.
        case os::WatchedProgram::State::Ended:
            return StartOutcome::Started;
        case os::WatchedProgram::State::Running:
            break;
        }
        if (registered() || std::chrono::steady_clock::now() >= deadline) {
            return StartOutcome::Started;
        }
        std::this_thread::sleep_for(pollPeriod);
    }
}

} // namespace qiwu::updater
