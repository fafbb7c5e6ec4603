// The demo update server as a process of a test, on a loopback port of its own.
#pragma once

#include "tests/support/ChildProcess.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace qiwu::test {

class DemoServerProcess {
public:
    // Starts the server of the build's bin folder (QIWU_BIN_DIR) over tree on 127.0.0.1 and waits until
    // it listens. Port 0 lets it pick a free port; port() tells which, or 0 when it did not start.
    explicit DemoServerProcess(const std::filesystem::path& tree, int port = 0);

    int port() const { return m_port; }
    // "127.0.0.1:PORT", as the settings name a host that carries its port.
    std::string host() const { return "127.0.0.1:" + std::to_string(m_port); }
    ChildProcess& process() { return m_process; }
    // The request lines that the server logs, one for each answered request, until none comes within
    // the timeout.
    std::vector<std::string> requests(std::chrono::milliseconds timeout = std::chrono::milliseconds(500));

private:
    ChildProcess m_process;
    int m_port = 0;
};

} // namespace qiwu::test
