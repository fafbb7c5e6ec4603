// Answering another program's box as a user does who closes it: a close request to its window.
#pragma once

#include <chrono>
#include <string>

namespace qiwu::test {

// Waits for a window of the window manager's client list titled title (UTF-8, _NET_WM_NAME) and sends
// it a close request (WM_DELETE_WINDOW). False when none appeared in time.
bool closeWindowTitled(const std::string& title,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10));

} // namespace qiwu::test
