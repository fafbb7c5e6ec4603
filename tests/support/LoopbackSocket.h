// TCP on 127.0.0.1 for the tests' own servers, over the system's sockets (LoopbackSocketPosix.cpp,
// LoopbackSocketWin32.cpp): a listener on a free port, the connections it accepts or a client opens,
// and a port that refuses connections.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace qiwu::test {

// One connection, closed with its owner.
class LoopbackConnection {
public:
    LoopbackConnection() = default;
    ~LoopbackConnection();
    LoopbackConnection(LoopbackConnection&& other) noexcept;
    LoopbackConnection& operator=(LoopbackConnection&& other) noexcept;

    // Connects to port on 127.0.0.1; an empty connection when nothing accepts there.
    static LoopbackConnection open(int port);

    explicit operator bool() const { return m_socket != none; }
    // Waits up to timeoutMs for bytes and reads what came, at most size of them: 0 when the peer closed,
    // the connection failed or nothing came in time.
    std::size_t receive(char* buffer, std::size_t size, int timeoutMs);
    // Sends every byte; false when the connection failed first.
    bool send(std::string_view bytes);

    // Waits up to timeoutMs for bytes, or the peer's close, on a or b: the index of one that has them.
    static std::optional<std::size_t> waitReadable(const LoopbackConnection& a, const LoopbackConnection& b,
                                                   int timeoutMs);

private:
    friend class LoopbackListener;
    friend class RefusingPort;
    // The system's socket: an int on POSIX, a SOCKET on Windows, whose INVALID_SOCKET is -1 here too.
    static constexpr std::intptr_t none = -1;
    explicit LoopbackConnection(std::intptr_t socket) : m_socket(socket) {}
    // One send of the system's: how many bytes of bytes went, 0 or less when none could.
    std::ptrdiff_t sendPart(std::string_view bytes);

    std::intptr_t m_socket = none;
};

class LoopbackListener {
public:
    // Listens on a free port; throws std::runtime_error when it cannot.
    LoopbackListener();
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    int port() const { return m_port; }
    // Waits for the next connection; an empty one once stop() was called.
    LoopbackConnection accept();
    // Ends the accept() another thread waits in, and every later one.
    void stop();

private:
    LoopbackConnection acceptNext();

    std::intptr_t m_socket = LoopbackConnection::none;
    int m_port = 0;
    std::atomic<bool> m_stopped{false};
};

// A port of 127.0.0.1 that refuses connections for as long as this lives: bound and never listening,
// so that no other socket can take it meanwhile, as one closed and chosen again could be.
class RefusingPort {
public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;

    int port() const { return m_port; }

private:
    std::intptr_t m_socket = LoopbackConnection::none;
    int m_port = 0;
};

} // namespace qiwu::test
