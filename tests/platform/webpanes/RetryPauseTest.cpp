/*
 * Checks the pauses that RetryPause hands out over repeated calls of next, and that reset starts
 * them over.
 */
#include "platform/webpanes/RetryPause.h"

#include <gtest/gtest.h>

#include <vector>

namespace qiwu::platform {
namespace {

using std::chrono::milliseconds;

// Taken by reference because next advances the pause: a second call continues the row.
std::vector<milliseconds> pauses(RetryPause& pause, int count) {
    std::vector<milliseconds> taken;
    for (int i = 0; i < count; ++i) {
        taken.push_back(pause.next());
    }
    return taken;
}

TEST(RetryPauseTest, DoublesFromTwoSecondsUpToAMinuteAndStartsAgainOnceReset) {
    RetryPause pause;
    const std::vector<milliseconds> growing{milliseconds(2000),  milliseconds(4000),  milliseconds(8000),
                                            milliseconds(16000), milliseconds(32000), milliseconds(60000),
                                            milliseconds(60000)};
    // Doubling 32 s would give 64 s, so the sixth value shows the cap and the seventh that it
    // holds.
    EXPECT_EQ(pauses(pause, 7), growing);
    pause.reset();
    EXPECT_EQ(pauses(pause, 2), (std::vector<milliseconds>{milliseconds(2000), milliseconds(4000)}));
}

} // namespace
} // namespace qiwu::platform
