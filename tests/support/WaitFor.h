// Polling for what another process or the window manager does in its own time.
#pragma once

#include <chrono>
#include <thread>

namespace qiwu::test {

// True as soon as condition() holds; false when it still does not after the timeout.
template <typename Condition>
bool waitFor(Condition condition, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (condition()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

} // namespace qiwu::test
