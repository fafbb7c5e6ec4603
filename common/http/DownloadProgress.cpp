/*
 * Thins a download's progress values to a readable rate and turns byte counts into a bar position.
 * Values that come too soon are parked in m_held, each set replacing the one before, and finish
 * releases the last of them, so it belongs after the final report.
 */
#include "common/http/DownloadProgress.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qiwu::http {

void ProgressThrottle::report(std::int32_t contentLength, std::int32_t received, std::int32_t elapsedMs,
                              std::int32_t receivedSinceStart) {
    const Values values{contentLength, received, elapsedMs, receivedSinceStart};
    // Unsigned, so that an elapsed time past the int range still counts forward.
    if (m_lastReportMs &&
        static_cast<std::uint32_t>(elapsedMs) - static_cast<std::uint32_t>(*m_lastReportMs) <
            static_cast<std::uint32_t>(minimumGapMs)) {
        // With pieces at 10, 30 and 50 ms the first passes, the second is held (20 < 34), and the
        // third passes and drops it.
        m_held = values;
        return;
    }
    pass(values);
}

void ProgressThrottle::finish() {
    if (m_held) {
        pass(*m_held);
    }
}

void ProgressThrottle::pass(const Values& values) {
    m_lastReportMs = values.elapsedMs;
    m_held.reset();
    if (m_onProgress) {
        m_onProgress(values.contentLength, values.received, values.elapsedMs, values.receivedSinceStart);
    }
}

int progressPosition(std::int32_t contentLength, std::int32_t received, std::int32_t, std::int32_t) {
    if (contentLength == 0) {
        return 0;
    }
    // Worked in double because received * 10000 leaves the 32-bit range from 214749 bytes on.
    const double position = std::trunc(static_cast<double>(received) * 10000.0 / contentLength);
    return static_cast<int>(std::clamp(position, static_cast<double>(std::numeric_limits<int>::min()),
                                       static_cast<double>(std::numeric_limits<int>::max())));
}

int progressBarValue(int position) {
    return std::clamp(position, 0, 10000);
}

} // namespace qiwu::http
