// Servers on 127.0.0.1 for the HTTP client tests, in both builds. RawHttpServer records the exact bytes
// of each request and answers with scripted bytes, so that a test can misbehave on purpose (cut a body,
// send nothing, send garbage); routes() and fileReply() give it the ordinary answers of a web server.
// They run on the loopback sockets of tests/support.
#pragma once

#include "tests/support/LoopbackSocket.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qiwu::test {

// Set once, when a server stops; its waits end early then.
class StopSignal {
public:
    void raise();
    bool raised() const;
    // Waits ms milliseconds: false when the signal came first.
    bool sleep(int ms);

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_raised = false;
};

// An HTTP proxy on 127.0.0.1 that forwards plain requests and tunnels CONNECT, and asks for basic
// credentials with 407 (closing the connection) until a request brings user:password.
class ForwardingProxy {
public:
    ForwardingProxy(std::string user, std::string password);
    ~ForwardingProxy();
    ForwardingProxy(const ForwardingProxy&) = delete;
    ForwardingProxy& operator=(const ForwardingProxy&) = delete;

    int port() const { return m_listener.port(); }
    // "http://[user:password@]127.0.0.1:<port>".
    std::string address(bool withCredentials) const;
    // The request lines it received, and how many of them it answered with 407.
    std::vector<std::string> requestLines() const;
    int refusals() const { return m_refusals; }

private:
    void handle(LoopbackConnection& client);

    std::string m_user;
    std::string m_password;
    // The base64 of "user:password" that lets a request through.
    std::string m_credentials;
    LoopbackListener m_listener;
    std::atomic<int> m_refusals{0};
    mutable std::mutex m_mutex;
    std::vector<std::string> m_requestLines;
    std::thread m_thread;
};

class RawHttpServer {
public:
    struct Reply {
        std::string bytes;
        // Close the connection after this many bytes of the reply; all of them by default.
        std::size_t cutAfter = std::string::npos;
        // Wait this long after the request before answering.
        int delayMs = 0;
        // After bytes, sent over and over, repeatEveryMs apart, until the client goes away or
        // repeatCount pieces have gone (an endless body, or one that drips), then the connection
        // is closed.
        std::string repeat = {};
        int repeatEveryMs = 0;
        std::size_t repeatCount = 0;
    };
    using Responder = std::function<Reply(const std::string& request)>;

    // Listens on a free loopback port, and answers one request on each connection.
    explicit RawHttpServer(Responder responder);
    // The same reply to every request.
    explicit RawHttpServer(Reply reply);
    ~RawHttpServer();
    RawHttpServer(const RawHttpServer&) = delete;
    RawHttpServer& operator=(const RawHttpServer&) = delete;

    int port() const { return m_listener.port(); }
    // "http://127.0.0.1:<port>" followed by path.
    std::string url(std::string_view path) const;
    // Every request received so far: head and body, byte for byte.
    std::vector<std::string> requests() const;
    // The bytes of replies that went out so far.
    std::size_t bytesSent() const { return m_bytesSent; }

private:
    void answer(LoopbackConnection& client);
    bool send(LoopbackConnection& client, std::string_view bytes);

    Responder m_responder;
    LoopbackListener m_listener;
    StopSignal m_stop;
    std::atomic<std::size_t> m_bytesSent{0};
    mutable std::mutex m_mutex;
    std::vector<std::string> m_requests;
    std::thread m_thread;
};

// Accepts connections on 127.0.0.1 and closes them at once, counting them: shows whether a client
// tried to connect at all.
class AcceptCounter {
public:
    AcceptCounter();
    ~AcceptCounter();
    AcceptCounter(const AcceptCounter&) = delete;
    AcceptCounter& operator=(const AcceptCounter&) = delete;

    int port() const { return m_listener.port(); }
    int accepted() const { return m_accepted; }

private:
    LoopbackListener m_listener;
    std::atomic<int> m_accepted{0};
    std::thread m_thread;
};

// "http://127.0.0.1:<port>" followed by path, for a port that refuses connections.
std::string refusedUrl(const RefusingPort& port, std::string_view path);

// "HTTP/1.1 200 OK" with Content-Length and "Connection: close", then the body.
std::string okReply(std::string_view body, std::string_view extraHeaderLines = {});
// "HTTP/1.1 302 Found" to location, with body.
std::string redirectReply(std::string_view location, std::string_view body = {});

// A responder that answers by the target of the request line ("/path?query"): with the responder
// routes names for it, or with 404.
RawHttpServer::Responder routes(std::map<std::string, RawHttpServer::Responder> routes);
// content as a file server sends it: whole (200), or the part a "Range: bytes=N-" or "bytes=N-M" of
// request asks for (206, 416 past the end).
RawHttpServer::Reply fileReply(const std::string& request, std::string_view content);

// The lines of a request head, without their "\r\n", up to the empty line.
std::vector<std::string> headLines(const std::string& request);
// The value of the head's field name (in any letter case), without the spaces before it; empty when
// the head has none.
std::string headerValue(const std::string& request, std::string_view name);
// What follows the empty line of a request.
std::string requestBody(const std::string& request);
// A header line of a request as the client's system writes the line it was given. WinInet writes
// every line as "Name: value", one space after the colon ("Range:bytes=0-" goes as "Range: bytes=0-",
// "X-Empty:" as "X-Empty: "); libcurl sends the line as given. No server reads the two otherwise.
std::string asSent(std::string_view line);

// body compressed as a gzip member, as a zlib stream (the "deflate" coding), or as bare deflate
// data, which some servers send under the name "deflate".
std::string gzipped(std::string_view body);
std::string zlibDeflated(std::string_view body);
std::string rawDeflated(std::string_view body);
// A gzip body of count zero bytes, quick to make: a gigabyte of it is a megabyte, and gzipped twice
// more a few hundred bytes.
std::string gzippedZeros(std::size_t count);

// One piece of a chunked body: its size in hexadecimal, the data, each followed by CR LF.
std::string chunk(std::string_view data);

// Replies of a hostile server, each "200 OK".
// A body of a few hundred bytes, sent with "Content-Encoding: gzip, gzip, gzip", that decodes to 1 GiB.
RawHttpServer::Reply gzipBombReply();
// A chunked body that never ends; the server stops after safetyBytes, so that a client that never
// gives up still comes to an end.
RawHttpServer::Reply endlessChunkedReply(std::size_t safetyBytes);
// A body of count bytes that drips in two bytes a second: never quite still, so a client that only
// watches for a stalled transfer waits for it to the end, however long it is.
RawHttpServer::Reply drippingReply(std::size_t count);

struct NamedReply {
    const char* name;
    RawHttpServer::Reply reply;
};
// Every way above for a server to get past a client's limits, and the ways a body can pass a cap of
// capBytes: two content codings, one coding that decodes past it, a plain body past it.
std::vector<NamedReply> repliesPastTheLimits(std::size_t capBytes);

// Takes the proxy variables out of the environment, so no test goes through a proxy of the machine.
void clearProxyEnvironment();

} // namespace qiwu::test
