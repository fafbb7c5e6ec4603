/*
 * Checks the arithmetic behind a progress bar and the thinning of its reports. Byte counts become
 * a position on a scale of 10000, which may fall outside that scale, and a second step brings the
 * position into range for the bar. The throttle is fed pieces one by one and then finished, and
 * what reached the callback is compared with the pieces expected.
 */
#include "common/http/DownloadProgress.h"

#include <gtest/gtest.h>

#include <vector>

namespace qiwu::http {
namespace {

TEST(DownloadProgress, PositionsFromProgress) {
    struct Case {
        std::int32_t contentLength, received;
        int expected;
    };
    // The quotient is cut toward zero: 1 of 3 gives 3333 and -1 of 7 gives -1428. A zero length
    // gives 0, and a result too large for int stops at 2147483647.
    const Case cases[] = {
        {2500, 1024, 4096}, {2500, 2048, 8192}, {2500, 2500, 10000},
        {0, 500, 0},        {3, 1, 3333},       {100, 150, 15000}, // not clamped
        {-1, 5, -50000},    {7, -1, -1428},     {1, 2147483647, 2147483647},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(progressPosition(c.contentLength, c.received, 123, -4), c.expected)
            << c.contentLength << " " << c.received;
    }
}

TEST(DownloadProgress, BarValueIsHeldInTheBarsRange) {
    const std::pair<int, int> cases[] = {{0, 0}, {4096, 4096}, {10000, 10000}, {15000, 10000}, {-1428, 0}};
    for (const auto& [position, value] : cases) {
        EXPECT_EQ(progressBarValue(position), value) << position;
    }
}

// The pieces of a download come at the elapsed times given; piece i has received i + 1 bytes. What the
// throttle passes on, as the pieces' numbers of bytes, once the download has ended.
TEST(DownloadProgress, ThrottlePassesAPieceAThirtiethOfASecondAndTheLast) {
    struct Case {
        const char* name;
        std::vector<std::int32_t> elapsed;
        std::vector<std::int32_t> passed;
    };
    // After a report at 10, a piece at 43 is held back and one at 44 passes, so a gap of 33 is too
    // short and 34 is enough.
    const Case cases[] = {
        {"no piece", {}, {}},
        {"one piece", {10}, {1}},
        {"every piece late enough", {10, 44, 78, 200}, {1, 2, 3, 4}},
        {"pieces in between held back", {10, 20, 30, 43, 44, 50, 77, 78}, {1, 5, 8}},
        {"the last held piece comes at the end", {10, 20, 30}, {1, 3}},
        {"all pieces in one tick", {10, 10, 10, 10}, {1, 4}},
        {"the gap counts from the last report", {10, 40, 50, 70, 84}, {1, 3, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::int32_t> passed;
        const ProgressCallback onProgress = [&](std::int32_t length, std::int32_t received,
                                                std::int32_t elapsed, std::int32_t sinceStart) {
            EXPECT_EQ(length, 100);
            // A held piece must keep its own elapsed time until it is reported; received counts
            // from 1, the vector from 0.
            EXPECT_EQ(elapsed, c.elapsed[static_cast<std::size_t>(received - 1)]);
            EXPECT_EQ(sinceStart, received - 7);
            passed.push_back(received);
        };
        ProgressThrottle throttle(onProgress);
        for (std::size_t i = 0; i < c.elapsed.size(); ++i) {
            const auto received = static_cast<std::int32_t>(i + 1);
            throttle.report(100, received, c.elapsed[i], received - 7);
        }
        // Finishing passes on a piece still held, such as 3 of 10, 20, 30, but does not repeat one
        // already reported.
        throttle.finish();
        EXPECT_EQ(passed, c.passed);
    }
}

} // namespace
} // namespace qiwu::http
