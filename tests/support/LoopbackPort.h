// Fixed loopback ports that process tests share with whatever else runs on the machine.
#pragma once

#include <chrono>
#include <string>

namespace qiwu::test {

// Whether something accepts connections on port of the IPv4 loopback address host.
bool portAnswers(const std::string& host, int port);

// A loopback port that nothing listens on at the moment of asking: connections to it are refused.
int refusedPort();

// Waits until nothing answers on host:port any more (another run's server may hold it for a while);
// false when it still answers after the timeout.
bool waitForFreePort(const std::string& host, int port,
                     std::chrono::milliseconds timeout = std::chrono::seconds(60));

} // namespace qiwu::test
