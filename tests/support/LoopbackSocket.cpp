// The parts of the loopback sockets that need no system call of their own.
#include "tests/support/LoopbackSocket.h"

#include <utility>

namespace qiwu::test {

LoopbackConnection::LoopbackConnection(LoopbackConnection&& other) noexcept
    : m_socket(std::exchange(other.m_socket, none)) {}

LoopbackConnection& LoopbackConnection::operator=(LoopbackConnection&& other) noexcept {
    LoopbackConnection old(std::exchange(m_socket, std::exchange(other.m_socket, none)));
    return *this;
}

bool LoopbackConnection::send(std::string_view bytes) {
    while (!bytes.empty()) {
        const std::ptrdiff_t put = sendPart(bytes);
        if (put <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    return true;
}

LoopbackConnection LoopbackListener::accept() {
    LoopbackConnection connection = acceptNext();
    return m_stopped ? LoopbackConnection() : std::move(connection);
}

void LoopbackListener::stop() {
    m_stopped = true;
    // A connection of its own wakes the accept a thread may be waiting in, on every system alike.
    LoopbackConnection::open(m_port);
}

} // namespace qiwu::test
