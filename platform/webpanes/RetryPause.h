// How long a pane that cannot reach its site waits before it tries again: 2 seconds at first, twice as
// long after each attempt that fails, never longer than a minute. No widgets, so it is checked alone.
#pragma once

#include <chrono>

namespace qiwu::platform {

class RetryPause {
public:
    static constexpr std::chrono::milliseconds first{2000};
    static constexpr std::chrono::milliseconds longest{60000};

    // The pause before the next attempt; the one after it is twice as long, up to longest.
    std::chrono::milliseconds next();
    // The site has answered: the next failure starts again from the first pause.
    void reset() { m_pause = first; }

private:
    std::chrono::milliseconds m_pause = first;
};

} // namespace qiwu::platform
