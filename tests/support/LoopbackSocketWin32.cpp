/*
 * Implements the loopback connections, listener and refusing port on Winsock, keeping each SOCKET
 * as an intptr_t in m_socket. Creating a socket goes through startWinsock first, as Winsock calls
 * fail before WSAStartup. Reads wait in select first, so that a timeout can end them.
 */
#include "tests/support/LoopbackSocket.h"

#include <stdexcept>
#include <winsock2.h>

namespace qiwu::test {

namespace {

// Winsock is started once for the process and never stopped: the servers of several tests share it.
void startWinsock() {
    // Initialised once even when threads race here; a failed start is remembered, so each later
    // call throws again without retrying.
    static const bool started = [] {
        WSADATA data{};
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!started) {
        throw std::runtime_error("WSAStartup failed");
    }
}

// Turns the stored value back into a SOCKET; -1 becomes INVALID_SOCKET, whose bits are all set.
SOCKET native(std::intptr_t socket) {
    return static_cast<SOCKET>(socket);
}

sockaddr_in loopbackAddress(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<u_short>(port));
    return address;
}

// A socket bound to a free port of 127.0.0.1, and that port; INVALID_SOCKET when there is none.
SOCKET bindFreePort(int& port) {
    startWinsock();
    const SOCKET socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    // Port 0 asks the system for a free port, which getsockname then reports.
    sockaddr_in address = loopbackAddress(0);
    int size = sizeof address;
    if (socket == INVALID_SOCKET ||
        ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        ::closesocket(socket);
        return INVALID_SOCKET;
    }
    port = ntohs(address.sin_port);
    return socket;
}

// Waits up to timeoutMs until a socket of sockets has something to read; leaves those in it.
bool selectReadable(fd_set& sockets, int timeoutMs) {
    // Splits milliseconds into seconds and microseconds: 1500 becomes 1 and 500000.
    timeval time{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    // Winsock ignores the first argument. select removes the sockets that are not ready from the
    // set, so callers must fill it anew for each wait.
    return ::select(0, &sockets, nullptr, nullptr, &time) > 0;
}

} // namespace

LoopbackConnection::~LoopbackConnection() {
    if (m_socket != none) {
        ::closesocket(native(m_socket));
    }
}

LoopbackConnection LoopbackConnection::open(int port) {
    // A client may connect before any listener has started Winsock in this process.
    startWinsock();
    const SOCKET socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    const sockaddr_in address = loopbackAddress(port);
    if (socket != INVALID_SOCKET &&
        ::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::closesocket(socket);
        return {};
    }
    // INVALID_SOCKET becomes none here, so a failed socket call gives an empty connection.
    return LoopbackConnection(static_cast<std::intptr_t>(socket));
}

std::size_t LoopbackConnection::receive(char* buffer, std::size_t size, int timeoutMs) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(native(m_socket), &readable);
    if (!selectReadable(readable, timeoutMs)) {
        return 0;
    }
    const int got = ::recv(native(m_socket), buffer, static_cast<int>(size), 0);
    // Both the peer's close (0) and SOCKET_ERROR (-1) come out as 0.
    return got > 0 ? static_cast<std::size_t>(got) : 0;
}

std::ptrdiff_t LoopbackConnection::sendPart(std::string_view bytes) {
    // SOCKET_ERROR is -1, which send() takes as a failed connection.
    return ::send(native(m_socket), bytes.data(), static_cast<int>(bytes.size()), 0);
}

std::optional<std::size_t> LoopbackConnection::waitReadable(const LoopbackConnection& a,
                                                            const LoopbackConnection& b, int timeoutMs) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(native(a.m_socket), &readable);
    FD_SET(native(b.m_socket), &readable);
    if (selectReadable(readable, timeoutMs)) {
        // The set held only these two, so if a is not ready, b is; when both are, a wins.
        return FD_ISSET(native(a.m_socket), &readable) ? 0 : 1;
    }
    return std::nullopt;
}

LoopbackListener::LoopbackListener() {
    const SOCKET socket = bindFreePort(m_port);
    if (socket == INVALID_SOCKET || ::listen(socket, 16) != 0) {
        ::closesocket(socket);
        // The destructor does not run when a constructor throws, so the socket is closed before
        // this.
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    m_socket = static_cast<std::intptr_t>(socket);
}

LoopbackListener::~LoopbackListener() {
    ::closesocket(native(m_socket));
}

LoopbackConnection LoopbackListener::acceptNext() {
    // A failed accept gives INVALID_SOCKET, stored as none: an empty connection.
    return LoopbackConnection(static_cast<std::intptr_t>(::accept(native(m_socket), nullptr, nullptr)));
}

RefusingPort::RefusingPort() {
    // Bound but never passed to listen, so connections are refused while the port stays taken.
    m_socket = static_cast<std::intptr_t>(bindFreePort(m_port));
    if (native(m_socket) == INVALID_SOCKET) {
        throw std::runtime_error("cannot bind a port of 127.0.0.1");
    }
}

RefusingPort::~RefusingPort() {
    ::closesocket(native(m_socket));
}

} // namespace qiwu::test
