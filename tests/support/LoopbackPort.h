// Loopback ports for tests: whether one answers, and one where nothing listens.
#pragma once

#include <string>

namespace qiwu::test {

// Whether something accepts connections on port of the IPv4 loopback address host.
bool portAnswers(const std::string& host, int port);

// A loopback port that nothing listens on at the moment of asking: connections to it are refused.
int refusedPort();

} // namespace qiwu::test
