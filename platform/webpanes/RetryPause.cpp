/*
 * Hands out the stored pause before doubling it: 2, 4, 8, 16, 32, then 60 seconds.
 */
#include "platform/webpanes/RetryPause.h"

#include <algorithm>

namespace qiwu::platform {

std::chrono::milliseconds RetryPause::next() {
    const std::chrono::milliseconds pause = m_pause;
    m_pause = std::min(m_pause * 2, longest);
    return pause;
}

} // namespace qiwu::platform
