/*
 * Serves fixed bodies over loopback HTTP from one background thread, which accepts a connection,
 * answers its single request and closes it before taking the next. The constructor binds the
 * listener and starts the thread only if that worked; the destructor raises m_stopping, closes the
 * listener and joins. The thread shares m_lastRange with callers under m_mutex, while m_bodies
 * stays unchanged once the thread runs.
 */
#include "tests/support/HttpServerWin32.h"

#include <cstdlib>
#include <winsock2.h>
#include <ws2tcpip.h>

namespace qiwu::test {

namespace {

// Winsock is started once for the process and never stopped: servers of several tests share it.
bool startWinsock() {
    // The static's initialiser runs once even with several threads calling, and a failed start is
    // remembered too.
    static const bool started = [] {
        WSADATA data{};
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

// A socket listening on a free port of 127.0.0.1, and that port; INVALID_SOCKET when none could be had.
SOCKET listenOnLoopback(int& port) {
    if (!startWinsock()) {
        return INVALID_SOCKET;
    }
    const SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    // The port stays zero, which lets the system pick a free one; getsockname then writes the
    // chosen port back into address.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    if (listener == INVALID_SOCKET ||
        bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 16) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        closesocket(listener);
        return INVALID_SOCKET;
    }
    port = ntohs(address.sin_port);
    return listener;
}

// Finds a header by name, ignoring case, and returns its value without leading spaces, or an empty
// string. The search begins after the first line break, so the request line is never matched.
std::string headerValue(const std::string& head, const std::string& name) {
    std::size_t at = 0;
    while ((at = head.find("\r\n", at)) != std::string::npos) {
        at += 2;
        if (_strnicmp(head.c_str() + at, (name + ":").c_str(), name.size() + 1) == 0) {
            std::size_t start = at + name.size() + 1;
            while (start < head.size() && head[start] == ' ') {
                ++start;
            }
            return head.substr(start, head.find("\r\n", start) - start);
        }
    }
    return {};
}

// One send may take only part of the bytes, so it repeats from where the last ended. It gives up
// silently once the client is gone.
void sendAll(SOCKET connection, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const int n = send(connection, bytes.data() + sent, static_cast<int>(bytes.size() - sent), 0);
        if (n <= 0) {
            return;
        }
        sent += static_cast<std::size_t>(n);
    }
}

} // namespace

HttpServerWin32::HttpServerWin32(std::map<std::string, std::string> bodies)
    : m_bodies(std::move(bodies)), m_listener(listenOnLoopback(m_port)) {
    if (m_listener != INVALID_SOCKET) {
        // Started in the body, when every member that serve() uses has been built.
        m_thread = std::thread([this] { serve(); });
    } else {
        m_port = 0;
    }
}

HttpServerWin32::~HttpServerWin32() {
    // Set before the listener closes, so that a thread busy in answer() also leaves its loop
    // afterwards.
    m_stopping = true;
    closesocket(m_listener); // ends the accept the thread waits in
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

std::string HttpServerWin32::lastRange() const {
    const std::lock_guard lock(m_mutex);
    return m_lastRange;
}

void HttpServerWin32::serve() {
    while (!m_stopping) {
        const SOCKET connection = accept(m_listener, nullptr, nullptr);
        if (connection == INVALID_SOCKET) {
            return;
        }
        answer(connection);
        shutdown(connection, SD_BOTH);
        closesocket(connection);
    }
}

void HttpServerWin32::answer(std::uintptr_t connection) {
    std::string head;
    char chunk[1024];
    // Searches the whole head again after each chunk, so a blank line split between two chunks is
    // still found.
    while (head.find("\r\n\r\n") == std::string::npos) {
        const int n = recv(connection, chunk, sizeof chunk, 0);
        if (n <= 0) {
            return;
        }
        head.append(chunk, static_cast<std::size_t>(n));
    }
    // For "GET /a.zip HTTP/1.1" pathStart is 4 and the next space is at 10, which gives "/a.zip".
    // A query string would stay part of the path.
    const std::size_t pathStart = head.find(' ') + 1;
    const std::string path = head.substr(pathStart, head.find(' ', pathStart) - pathStart);
    const std::string range = headerValue(head, "Range");
    {
        const std::lock_guard lock(m_mutex);
        // Recorded before the path is looked up, so stalled and unknown paths count too, and a
        // request without the header clears it.
        m_lastRange = range;
    }
    // A server that takes the request and never answers, for the deadlines.
    if (path == "/stall") {
        // This holds the only serving thread, so other clients wait meanwhile; the short sleeps
        // let the destructor's join finish soon after m_stopping is set.
        while (!m_stopping) {
            Sleep(20);
        }
        return;
    }
    const auto body = m_bodies.find(path);
    if (body == m_bodies.end()) {
        sendAll(connection,
                "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\nConnection: close\r\n\r\nnot found");
        return;
    }
    const std::string& content = body->second;
    if (range.starts_with("bytes=")) {
        const std::size_t first = std::strtoull(range.c_str() + 6, nullptr, 10);
        const std::size_t dash = range.find('-');
        std::size_t last = content.size() - 1;
        if (dash != std::string::npos && dash + 1 < range.size()) {
            // Clamps the end to the body: with 10 bytes, "bytes=4-99" gives first 4 and last 9, so
            // 6 bytes go out as "4-9/10".
            last = std::min<std::size_t>(std::strtoull(range.c_str() + dash + 1, nullptr, 10), last);
        }
        // Also catches an empty body, for which last has wrapped round to the largest value: first
        // is then never below the size.
        if (first >= content.size() || first > last) {
            sendAll(connection, "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */" +
                                    std::to_string(content.size()) +
                                    "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            return;
        }
        const std::string part = content.substr(first, last - first + 1);
        sendAll(connection, "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::to_string(first) +
                                "-" + std::to_string(last) + "/" + std::to_string(content.size()) +
                                "\r\nContent-Length: " + std::to_string(part.size()) +
                                "\r\nConnection: close\r\n\r\n" + part);
        return;
    }
    sendAll(connection, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(content.size()) +
                            "\r\nConnection: close\r\n\r\n" + content);
}

int refusedPortWin32() {
    int port = 0;
    // Binding and closing again yields a port that was free a moment ago, but nothing reserves it
    // afterwards.
    const SOCKET probe = listenOnLoopback(port);
    closesocket(probe);
    return probe == INVALID_SOCKET ? 0 : port;
}

} // namespace qiwu::test
