// The launcher's start, decided without a window: a running copy wins over everything, the updater's
// start registers whether or not the updater file is there, and a user start hands over to the updater
// or fetches it. A wrong turn either loops between launcher and updater or runs two launchers at once.
#include "platform/shell/StartDecision.h"

#include <gtest/gtest.h>

namespace qiwu::platform {
namespace {

TEST(StartDecisionTest, ChoosesThePathFromWhatTheStartFinds) {
    struct Case {
        const char* name;
        StartFacts facts;
        StartPath expected;
    };
    const Case cases[] = {
        {"copy running, updater start", {true, " -ryx", true}, StartPath::GiveWay},
        {"copy running, user start", {true, "", true}, StartPath::GiveWay},
        {"copy running, no updater", {true, "", false}, StartPath::GiveWay},
        {"updater start", {false, " -ryx", true}, StartPath::Register},
        {"updater start, updater file gone", {false, " -ryx", false}, StartPath::Register},
        {"updater start with blanks around", {false, "   -ryx ", true}, StartPath::Register},
        {"user start", {false, "", true}, StartPath::HandOver},
        {"user start with another argument", {false, " -ryx now", true}, StartPath::HandOver},
        {"capitals are no updater start", {false, " -RYX", true}, StartPath::HandOver},
        {"user start without the updater", {false, "", false}, StartPath::Bootstrap},
        {"other arguments without the updater", {false, " /ryx", false}, StartPath::Bootstrap},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decideStart(c.facts), c.expected);
    }
}

} // namespace
} // namespace qiwu::platform
