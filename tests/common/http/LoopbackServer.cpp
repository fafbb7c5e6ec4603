#include "tests/common/http/LoopbackServer.h"

#include <chrono>
#include <stdexcept>

namespace qiwu::test {

LoopbackServer::~LoopbackServer() {
    if (m_thread.joinable()) {
        // stop() does nothing until the listen loop runs, and the loop would then never end.
        while (!m_server->is_running()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        m_server->stop();
        m_thread.join();
    }
}

void LoopbackServer::start(int port) {
    m_port = port == 0 ? m_server->bind_to_any_port("127.0.0.1")
                       : (m_server->bind_to_port("127.0.0.1", port) ? port : -1);
    if (m_port <= 0) {
        throw std::runtime_error("cannot bind the test server");
    }
    // The socket listens from here on, so requests made before the loop runs wait in its queue.
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
}

std::string LoopbackServer::url(std::string_view path) const {
    return m_scheme + "://127.0.0.1:" + std::to_string(m_port) + std::string(path);
}

} // namespace qiwu::test
