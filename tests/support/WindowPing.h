// A round trip through another X client: proof that the client has handled what it was sent before.
#pragma once

#include <chrono>
#include <cstdint>

namespace qiwu::test {

// Sends the window a ping (_NET_WM_PING, which the window must list in its WM_PROTOCOLS) and waits for
// the pong that its client sends back to the root window. A client handles its events in the order
// the server sent them, so once the pong has come, the client has handled every event sent to it
// before the ping, among them any close request of a process that has ended or whose requests the
// server has answered. False when the window is gone or no pong came in time.
bool pingWindow(std::int32_t window, std::chrono::milliseconds timeout = std::chrono::seconds(10));

} // namespace qiwu::test
