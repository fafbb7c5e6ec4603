// A cpp-httplib server on 127.0.0.1, for the Linux tests that want a full web server (keep-alive, TLS
// through httplib::SSLServer) rather than the scripted answers of TestServers.h.
#pragma once

#include <httplib.h>

#include <memory>
#include <string>
#include <string_view>
#include <thread>

namespace qiwu::test {

class LoopbackServer {
public:
    // Routes are added to server() before start(). Plain HTTP by default; an httplib::SSLServer serves
    // HTTPS.
    LoopbackServer() : LoopbackServer(std::make_unique<httplib::Server>(), "http") {}
    LoopbackServer(std::unique_ptr<httplib::Server> server, std::string scheme)
        : m_server(std::move(server)), m_scheme(std::move(scheme)) {}
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    httplib::Server& server() { return *m_server; }
    // Listens on a free loopback port, or on port when one is given (one that nothing listens on).
    void start(int port = 0);
    int port() const { return m_port; }
    // "<scheme>://127.0.0.1:<port>" followed by path.
    std::string url(std::string_view path) const;

private:
    std::unique_ptr<httplib::Server> m_server;
    std::string m_scheme;
    std::thread m_thread;
    int m_port = 0;
};

} // namespace qiwu::test
