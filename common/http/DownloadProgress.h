// The progress of a download as its user sees it: reports at a rate a person can follow, and the
// position of the progress bar.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace qiwu::http {

// Called with a download's progress, on the downloading thread, before the next read: content length
// (0 when the response gives none), bytes received so far (low 32 bits), milliseconds since reading
// began (10 when no tick has passed), and bytes received minus the start offset.
using ProgressCallback = std::function<void(std::int32_t contentLength, std::int32_t received,
                                            std::int32_t elapsedMs, std::int32_t receivedSinceStart)>;

// Passes a download's progress on at most 30 times a second of its elapsed time, and always its last
// values. A piece comes every 1024 bytes, thousands of times a second on a fast line; each report costs
// a window an event, and a person sees no more than this.
class ProgressThrottle {
public:
    // The shortest time between two reports: a thirtieth of a second, rounded up.
    static constexpr std::int32_t minimumGapMs = 34;

    // onProgress may be empty; it must outlive the throttle.
    explicit ProgressThrottle(const ProgressCallback& onProgress) : m_onProgress(onProgress) {}

    // The values after a piece: passed on when the last report is at least minimumGapMs old (the first
    // at once), otherwise held until the next piece or the end.
    void report(std::int32_t contentLength, std::int32_t received, std::int32_t elapsedMs,
                std::int32_t receivedSinceStart);
    // The download has ended, whole or not: values still held are passed on, so that the bar shows where
    // it ended.
    void finish();

private:
    struct Values {
        std::int32_t contentLength, received, elapsedMs, receivedSinceStart;
    };
    void pass(const Values& values);

    const ProgressCallback& m_onProgress;
    std::optional<std::int32_t> m_lastReportMs;
    std::optional<Values> m_held;
};

// The progress bar position, 0 to 10000 when the server keeps to its Content-Length: received * 10000
// / contentLength cut toward zero, 0 when contentLength is 0. Not clamped to 10000; the extremes of
// the int range are the limits. The last two values do not count.
int progressPosition(std::int32_t contentLength, std::int32_t received, std::int32_t elapsedMs,
                     std::int32_t receivedSinceStart);

// A position as a progress bar of range 0 to 10000 shows it: held in range as a native progress bar
// does. QProgressBar ignores a value outside its range, and a server that sends more than its
// Content-Length gives positions above 10000.
int progressBarValue(int position);

} // namespace qiwu::http
