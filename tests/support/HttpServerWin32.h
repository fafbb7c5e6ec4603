// A small HTTP/1.1 server on the IPv4 loopback address for the Windows tests, on winsock: it serves
// fixed bodies by path, whole (200) or a byte range of them (206, "Range: bytes=N-" or "bytes=N-M"),
// "/stall" takes the request and never answers, and 404 comes for any other path. One request per connection.
// Runs on a thread of its own until destroyed.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace qiwu::test {

class HttpServerWin32 {
public:
    explicit HttpServerWin32(std::map<std::string, std::string> bodies);
    ~HttpServerWin32();
    HttpServerWin32(const HttpServerWin32&) = delete;
    HttpServerWin32& operator=(const HttpServerWin32&) = delete;

    // 0 when the server could not listen.
    int port() const { return m_port; }
    // The Range header of the last request, empty without one.
    std::string lastRange() const;

private:
    void serve();
    void answer(std::uintptr_t connection);

    std::map<std::string, std::string> m_bodies;
    int m_port = 0; // before m_listener, which is initialised with it
    std::uintptr_t m_listener;
    std::atomic<bool> m_stopping{false};
    mutable std::mutex m_mutex;
    std::string m_lastRange;
    std::thread m_thread;
};

// A loopback port that nothing listens on at the moment of asking: connections to it are refused.
int refusedPortWin32();

} // namespace qiwu::test
