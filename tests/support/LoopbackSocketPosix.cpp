/*
 * Implements the loopback connections, listener and refusing port on POSIX descriptors, kept in
 * m_socket with -1 for none. Listener and refusing port both start from bindFreePort; only the
 * listener goes on to listen. Reads wait in poll first, so that a timeout can end them.
 */
#include "tests/support/LoopbackSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <stdexcept>

namespace qiwu::test {

namespace {

sockaddr_in loopbackAddress(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    return address;
}

// A socket bound to a free port of 127.0.0.1, and that port; -1 when there is none.
int bindFreePort(int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Port 0 asks the system for a free port, which getsockname then reports.
    sockaddr_in address = loopbackAddress(0);
    socklen_t size = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        ::close(fd);
        // The same value as LoopbackConnection::none, which RefusingPort compares with.
        return -1;
    }
    port = ntohs(address.sin_port);
    return fd;
}

} // namespace

LoopbackConnection::~LoopbackConnection() {
    // A connection that was moved from holds none and has nothing to close.
    if (m_socket != none) {
        ::close(static_cast<int>(m_socket));
    }
}

LoopbackConnection LoopbackConnection::open(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in address = loopbackAddress(port);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return {};
    }
    // If no socket could be made, fd is -1, which makes this an empty connection.
    return LoopbackConnection(fd);
}

std::size_t LoopbackConnection::receive(char* buffer, std::size_t size, int timeoutMs) {
    // poll skips a negative descriptor, so an empty connection waits out the timeout and yields 0.
    pollfd entry{static_cast<int>(m_socket), POLLIN, 0};
    if (::poll(&entry, 1, timeoutMs) <= 0) {
        return 0;
    }
    const ssize_t got = ::recv(static_cast<int>(m_socket), buffer, size, 0);
    return got > 0 ? static_cast<std::size_t>(got) : 0;
}

std::ptrdiff_t LoopbackConnection::sendPart(std::string_view bytes) {
    // No SIGPIPE when the client has gone: the failed send says so.
    return ::send(static_cast<int>(m_socket), bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

std::optional<std::size_t> LoopbackConnection::waitReadable(const LoopbackConnection& a,
                                                            const LoopbackConnection& b, int timeoutMs) {
    std::array<pollfd, 2> entries{pollfd{static_cast<int>(a.m_socket), POLLIN, 0},
                                  pollfd{static_cast<int>(b.m_socket), POLLIN, 0}};
    if (::poll(entries.data(), entries.size(), timeoutMs) > 0) {
        for (std::size_t i = 0; i < entries.size(); ++i) {
            // poll reports POLLHUP and POLLERR unasked; counting them lets the caller notice a
            // close or failure through its next receive. When both are ready, a wins.
            if ((entries[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                return i;
            }
        }
    }
    return std::nullopt;
}

LoopbackListener::LoopbackListener() {
    const int fd = bindFreePort(m_port);
    if (fd < 0 || ::listen(fd, 16) != 0) {
        ::close(fd);
        // The destructor does not run when a constructor throws, so the descriptor is closed
        // before this.
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    m_socket = fd;
}

LoopbackListener::~LoopbackListener() {
    ::close(static_cast<int>(m_socket));
}

LoopbackConnection LoopbackListener::acceptNext() {
    // A failed accept returns -1, which becomes an empty connection.
    return LoopbackConnection(::accept(static_cast<int>(m_socket), nullptr, nullptr));
}

RefusingPort::RefusingPort() {
    // Never passed to listen, so connections are refused while the bound port stays taken.
    m_socket = bindFreePort(m_port);
    if (m_socket == LoopbackConnection::none) {
        throw std::runtime_error("cannot bind a port of 127.0.0.1");
    }
}

RefusingPort::~RefusingPort() {
    ::close(static_cast<int>(m_socket));
}

} // namespace qiwu::test
