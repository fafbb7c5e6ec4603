#include "tests/common/http/TestServers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace qiwu::test {

namespace {

// How long a raw connection may stay silent before the server gives up on it.
constexpr int silenceMs = 5000;

// Binds port on 127.0.0.1, a free one when it is 0, and sets it to the port bound.
int listenOnLoopback(int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        throw std::runtime_error("socket failed");
    }
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    socklen_t size = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        ::close(fd);
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    port = ntohs(address.sin_port);
    return fd;
}

bool sendAll(int client, std::string_view bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t put = ::send(client, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (put <= 0) {
            return false;
        }
        sent += static_cast<std::size_t>(put);
    }
    return true;
}

bool waitReadable(int fd, int timeoutMs) {
    pollfd entry{fd, POLLIN, 0};
    return ::poll(&entry, 1, timeoutMs) > 0;
}

std::size_t contentLengthOf(const std::string& head) {
    std::string lower(head);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const std::size_t at = lower.find("\r\ncontent-length:");
    if (at == std::string::npos) {
        return 0;
    }
    return static_cast<std::size_t>(std::strtoull(lower.c_str() + at + 17, nullptr, 10));
}

std::string compressed(std::string_view body, int windowBits) {
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflateInit2 failed");
    }
    std::string out(deflateBound(&stream, static_cast<uLong>(body.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
    stream.avail_in = static_cast<uInt>(body.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int status = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    if (status != Z_STREAM_END) {
        throw std::runtime_error("deflate failed");
    }
    return out;
}

} // namespace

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

RawHttpServer::RawHttpServer(Responder responder) : m_responder(std::move(responder)) {
    m_listener = listenOnLoopback(m_port);
    m_thread = std::thread([this] { serve(); });
}

RawHttpServer::RawHttpServer(Reply reply) : RawHttpServer([reply](const std::string&) { return reply; }) {}

RawHttpServer::~RawHttpServer() {
    m_stopping = true;
    m_thread.join();
    ::close(m_listener);
}

std::string RawHttpServer::url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + std::string(path);
}

std::vector<std::string> RawHttpServer::requests() const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

void RawHttpServer::serve() {
    while (!m_stopping) {
        if (!waitReadable(m_listener, 50)) {
            continue;
        }
        const int client = ::accept(m_listener, nullptr, nullptr);
        if (client >= 0) {
            answer(client);
            ::close(client);
        }
    }
}

void RawHttpServer::answer(int client) {
    std::string request;
    std::array<char, 4096> buffer{};
    std::size_t headEnd = std::string::npos;
    while (true) {
        if (headEnd == std::string::npos) {
            headEnd = request.find("\r\n\r\n");
        }
        if (headEnd != std::string::npos &&
            request.size() >= headEnd + 4 + contentLengthOf(request.substr(0, headEnd + 2))) {
            break;
        }
        if (m_stopping || !waitReadable(client, silenceMs)) {
            return;
        }
        const ssize_t got = ::recv(client, buffer.data(), buffer.size(), 0);
        if (got <= 0) {
            return;
        }
        request.append(buffer.data(), static_cast<std::size_t>(got));
    }
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_requests.push_back(request);
    }
    const Reply reply = m_responder(request);
    if (reply.delayMs > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(reply.delayMs));
    }
    const std::size_t size = std::min(reply.bytes.size(), reply.cutAfter);
    if (!sendAll(client, std::string_view(reply.bytes).substr(0, size)) || size < reply.bytes.size()) {
        return;
    }
    for (std::size_t piece = 0; piece < reply.repeatCount && !m_stopping; ++piece) {
        if (reply.repeatEveryMs > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(reply.repeatEveryMs));
        }
        if (!sendAll(client, reply.repeat)) {
            return;
        }
    }
}

AcceptCounter::AcceptCounter() {
    m_listener = listenOnLoopback(m_port);
    m_thread = std::thread([this] {
        while (!m_stopping) {
            if (waitReadable(m_listener, 50)) {
                const int client = ::accept(m_listener, nullptr, nullptr);
                if (client >= 0) {
                    ++m_accepted;
                    ::close(client);
                }
            }
        }
    });
}

AcceptCounter::~AcceptCounter() {
    m_stopping = true;
    m_thread.join();
    ::close(m_listener);
}

std::string okReply(std::string_view body, std::string_view extraHeaderLines) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" +
           std::string(extraHeaderLines) + "Connection: close\r\n\r\n" + std::string(body);
}

std::vector<std::string> headLines(const std::string& request) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < request.size()) {
        const std::size_t end = request.find("\r\n", at);
        if (end == std::string::npos || end == at) {
            break;
        }
        lines.push_back(request.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

std::string requestBody(const std::string& request) {
    const std::size_t end = request.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : request.substr(end + 4);
}

std::string gzipped(std::string_view body) {
    return compressed(body, 15 + 16);
}
std::string zlibDeflated(std::string_view body) {
    return compressed(body, 15);
}

std::string gzippedZeros(std::size_t count) {
    // A series of members, as gzip allows: one large member is slow to make, and a client must
    // decode every member all the same.
    constexpr std::size_t memberBytes = std::size_t{64} << 20;
    static const std::string fullMember = gzipped(std::string(memberBytes, '\0'));
    std::string out;
    for (; count >= memberBytes; count -= memberBytes) {
        out += fullMember;
    }
    return count > 0 || out.empty() ? out + gzipped(std::string(count, '\0')) : out;
}

std::string chunk(std::string_view data) {
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", data.size());
    return size + std::string(data) + "\r\n";
}

RawHttpServer::Reply gzipBombReply() {
    static const std::string body = gzipped(gzipped(gzippedZeros(std::size_t{1} << 30)));
    return {"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
            "\r\nContent-Encoding: gzip, gzip, gzip\r\nConnection: close\r\n\r\n" + body};
}

RawHttpServer::Reply endlessChunkedReply(std::size_t safetyBytes) {
    const std::string piece = chunk(std::string(64 * 1024, 'e'));
    RawHttpServer::Reply reply{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"};
    reply.repeat = piece;
    reply.repeatCount = safetyBytes / (64 * 1024);
    return reply;
}

RawHttpServer::Reply drippingReply(std::size_t count) {
    RawHttpServer::Reply reply{"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(count) +
                               "\r\nConnection: close\r\n\r\n"};
    reply.repeat = "d";
    reply.repeatEveryMs = 500;
    reply.repeatCount = count;
    return reply;
}

std::vector<NamedReply> repliesPastTheLimits(std::size_t capBytes) {
    return {
        {"a gigabyte under three gzip codings", gzipBombReply()},
        {"two codings of a small body",
         {okReply(gzipped(gzipped("small")), "Content-Encoding: gzip, gzip\r\n")}},
        {"one coding that decodes past the cap",
         {okReply(gzipped(std::string(capBytes + 1, 'z')), "Content-Encoding: gzip\r\n")}},
        {"body past the cap", {okReply(std::string(capBytes + 1, 'c'))}},
        {"endless chunked body", endlessChunkedReply(std::size_t{256} << 20)},
        {"body that drips", drippingReply(30)},
    };
}

namespace {

// Reads from fd until the head of a request has come (up to and with the empty line); what came after
// it goes to rest. Empty when the connection ended or stayed silent first.
std::string readHead(int fd, std::string& rest) {
    std::string bytes;
    std::array<char, 4096> buffer{};
    while (bytes.find("\r\n\r\n") == std::string::npos) {
        if (!waitReadable(fd, silenceMs)) {
            return {};
        }
        const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (got <= 0) {
            return {};
        }
        bytes.append(buffer.data(), static_cast<std::size_t>(got));
    }
    const std::size_t end = bytes.find("\r\n\r\n") + 4;
    rest = bytes.substr(end);
    return bytes.substr(0, end);
}

int connectToLoopback(const std::string& hostPort) {
    const std::size_t colon = hostPort.rfind(':');
    if (colon == std::string::npos || hostPort.substr(0, colon) != "127.0.0.1") {
        return -1;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(std::stoi(hostPort.substr(colon + 1))));
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Passes bytes both ways until either side closes.
void relay(int a, int b) {
    std::array<char, 16384> buffer{};
    for (;;) {
        std::array<pollfd, 2> fds{pollfd{a, POLLIN, 0}, pollfd{b, POLLIN, 0}};
        if (::poll(fds.data(), fds.size(), silenceMs) <= 0) {
            return;
        }
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
                continue;
            }
            const ssize_t got = ::recv(fds[i].fd, buffer.data(), buffer.size(), 0);
            if (got <= 0 ||
                !sendAll(fds[1 - i].fd, std::string_view(buffer.data(), static_cast<std::size_t>(got)))) {
                return;
            }
        }
    }
}

// The head without its Proxy- lines, its request line target cut to the path.
std::string headForOrigin(const std::string& head, std::string_view path) {
    std::string out;
    std::size_t at = head.find("\r\n") + 2;
    const std::size_t firstSpace = head.find(' ');
    const std::size_t lastSpace = head.rfind(' ', at);
    out = head.substr(0, firstSpace + 1) + std::string(path) + head.substr(lastSpace, at - lastSpace);
    while (at < head.size()) {
        const std::size_t end = head.find("\r\n", at) + 2;
        const std::string line = head.substr(at, end - at);
        std::string lower(line);
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (lower.rfind("proxy-", 0) != 0) {
            out += line;
        }
        at = end;
    }
    return out;
}

} // namespace

ForwardingProxy::ForwardingProxy(std::string user, std::string password) {
    const std::string pair = user + ":" + password;
    std::string encoded(4 * ((pair.size() + 2) / 3) + 1, '\0');
    const int length =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                        reinterpret_cast<const unsigned char*>(pair.data()), static_cast<int>(pair.size()));
    encoded.resize(static_cast<std::size_t>(length));
    m_credentials = encoded;
    m_user = std::move(user);
    m_password = std::move(password);
    m_listener = listenOnLoopback(m_port);
    m_thread = std::thread([this] { serve(); });
}

ForwardingProxy::~ForwardingProxy() {
    m_stopping = true;
    m_thread.join();
    ::close(m_listener);
}

std::string ForwardingProxy::address(bool withCredentials) const {
    return "http://" + (withCredentials ? m_user + ":" + m_password + "@" : std::string()) +
           "127.0.0.1:" + std::to_string(m_port);
}

std::vector<std::string> ForwardingProxy::requestLines() const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_requestLines;
}

void ForwardingProxy::serve() {
    while (!m_stopping) {
        if (!waitReadable(m_listener, 50)) {
            continue;
        }
        const int client = ::accept(m_listener, nullptr, nullptr);
        if (client >= 0) {
            handle(client);
            ::close(client);
        }
    }
}

void ForwardingProxy::handle(int client) {
    std::string rest;
    const std::string head = readHead(client, rest);
    if (head.empty()) {
        return;
    }
    const std::string requestLine = head.substr(0, head.find("\r\n"));
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_requestLines.push_back(requestLine);
    }
    std::string lower(head);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const std::string field = "\r\nproxy-authorization: basic ";
    const std::size_t at = lower.find(field);
    const std::size_t valueStart = at + field.size();
    if (at == std::string::npos ||
        head.substr(valueStart, head.find("\r\n", valueStart) - valueStart) != m_credentials) {
        ++m_refusals;
        const std::string body = "proxy credentials needed";
        sendAll(client, "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic "
                        "realm=\"test\"\r\nContent-Length: " +
                            std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        return;
    }
    const std::size_t targetStart = requestLine.find(' ') + 1;
    const std::string target = requestLine.substr(targetStart, requestLine.rfind(' ') - targetStart);
    const bool tunnel = requestLine.rfind("CONNECT ", 0) == 0;
    // "http://host:port/path" for a forwarded request, "host:port" for a tunnel.
    const std::size_t hostStart = tunnel ? 0 : target.find("://") + 3;
    const std::size_t pathStart = tunnel ? target.size() : target.find('/', hostStart);
    const int origin = connectToLoopback(target.substr(hostStart, pathStart - hostStart));
    if (origin < 0) {
        sendAll(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        return;
    }
    const bool passed = tunnel ? sendAll(client, "HTTP/1.1 200 Connection established\r\n\r\n")
                               : sendAll(origin, headForOrigin(head, target.substr(pathStart)));
    if (passed && sendAll(origin, rest)) {
        relay(client, origin);
    }
    ::close(origin);
}

void clearProxyEnvironment() {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                             "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
        ::unsetenv(name);
    }
}

} // namespace qiwu::test
