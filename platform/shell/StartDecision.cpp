/*
 * Picks the start path by precedence: a running copy outranks the updater's arguments, and the
 * updater's presence counts only after both.
 */
#include "platform/shell/StartDecision.h"

#include "platform/shell/CommandLineText.h"

namespace qiwu::platform {

StartPath decideStart(const StartFacts& facts) {
    if (facts.copyRunning) {
        return StartPath::GiveWay;
    }
    if (isUpdaterStart(facts.argumentsText)) {
        return StartPath::Register;
    }
    return facts.updaterPresent ? StartPath::HandOver : StartPath::Bootstrap;
}

} // namespace qiwu::platform
