#include "tests/common/http/TestServers.h"

#include "common/os/StartEnvironment.h"
#include "common/protocol/SignedBlockParts.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace qiwu::test {

namespace {

// How long a connection may stay silent before a server gives up on it.
constexpr int silenceMs = 5000;

std::string lowered(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

std::size_t contentLengthOf(const std::string& request) {
    return static_cast<std::size_t>(
        std::strtoull(headerValue(request, "Content-Length").c_str(), nullptr, 10));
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

void StopSignal::raise() {
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_raised = true;
    }
    m_changed.notify_all();
}

bool StopSignal::raised() const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_raised;
}

bool StopSignal::sleep(int ms) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return !m_changed.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_raised; });
}

RawHttpServer::RawHttpServer(Responder responder) : m_responder(std::move(responder)) {
    m_thread = std::thread([this] {
        while (LoopbackConnection client = m_listener.accept()) {
            answer(client);
        }
    });
}

RawHttpServer::RawHttpServer(Reply reply) : RawHttpServer([reply](const std::string&) { return reply; }) {}

RawHttpServer::~RawHttpServer() {
    m_stop.raise();
    m_listener.stop();
    m_thread.join();
}

std::string RawHttpServer::url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port()) + std::string(path);
}

std::vector<std::string> RawHttpServer::requests() const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

bool RawHttpServer::send(LoopbackConnection& client, std::string_view bytes) {
    if (!client.send(bytes)) {
        return false;
    }
    m_bytesSent += bytes.size();
    return true;
}

void RawHttpServer::answer(LoopbackConnection& client) {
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
        const std::size_t got = client.receive(buffer.data(), buffer.size(), silenceMs);
        if (got == 0 || m_stop.raised()) {
            return;
        }
        request.append(buffer.data(), got);
    }
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_requests.push_back(request);
    }
    const Reply reply = m_responder(request);
    if (reply.delayMs > 0 && !m_stop.sleep(reply.delayMs)) {
        return;
    }
    const std::size_t size = std::min(reply.bytes.size(), reply.cutAfter);
    if (!send(client, std::string_view(reply.bytes).substr(0, size)) || size < reply.bytes.size()) {
        return;
    }
    for (std::size_t piece = 0; piece < reply.repeatCount; ++piece) {
        if ((reply.repeatEveryMs > 0 && !m_stop.sleep(reply.repeatEveryMs)) || m_stop.raised() ||
            !send(client, reply.repeat)) {
            return;
        }
    }
}

AcceptCounter::AcceptCounter() {
    m_thread = std::thread([this] {
        while (const LoopbackConnection client = m_listener.accept()) {
            ++m_accepted;
        }
    });
}

AcceptCounter::~AcceptCounter() {
    m_listener.stop();
    m_thread.join();
}

std::string refusedUrl(const RefusingPort& port, std::string_view path) {
    return "http://127.0.0.1:" + std::to_string(port.port()) + std::string(path);
}

std::string okReply(std::string_view body, std::string_view extraHeaderLines) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" +
           std::string(extraHeaderLines) + "Connection: close\r\n\r\n" + std::string(body);
}

std::string redirectReply(std::string_view location, std::string_view body) {
    return "HTTP/1.1 302 Found\r\nLocation: " + std::string(location) +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
           std::string(body);
}

RawHttpServer::Responder routes(std::map<std::string, RawHttpServer::Responder> routes) {
    return [routes = std::move(routes)](const std::string& request) {
        const std::string line = request.substr(0, request.find("\r\n"));
        const std::size_t targetStart = line.find(' ') + 1;
        const auto route = routes.find(line.substr(targetStart, line.find(' ', targetStart) - targetStart));
        if (route == routes.end()) {
            return RawHttpServer::Reply{
                "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\nConnection: close\r\n\r\nnot found"};
        }
        return route->second(request);
    };
}

RawHttpServer::Reply fileReply(const std::string& request, std::string_view content) {
    const std::string range = headerValue(request, "Range");
    if (range.rfind("bytes=", 0) != 0) {
        return {okReply(content)};
    }
    const std::size_t first = std::strtoull(range.c_str() + 6, nullptr, 10);
    const std::size_t dash = range.find('-');
    std::size_t last = content.size() - 1;
    if (dash != std::string::npos && dash + 1 < range.size()) {
        last = std::min<std::size_t>(std::strtoull(range.c_str() + dash + 1, nullptr, 10), last);
    }
    const std::string size = std::to_string(content.size());
    if (first >= content.size() || first > last) {
        return {"HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */" + size +
                "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"};
    }
    const std::string_view part = content.substr(first, last - first + 1);
    return {"HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::to_string(first) + "-" +
            std::to_string(last) + "/" + size + "\r\nContent-Length: " + std::to_string(part.size()) +
            "\r\nConnection: close\r\n\r\n" + std::string(part)};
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

std::string headerValue(const std::string& request, std::string_view name) {
    const std::string field = lowered(name) + ":";
    for (const std::string& line : headLines(request)) {
        if (lowered(line.substr(0, field.size())) == field) {
            const std::size_t start = line.find_first_not_of(' ', field.size());
            return start == std::string::npos ? std::string() : line.substr(start);
        }
    }
    return {};
}

std::string requestBody(const std::string& request) {
    const std::size_t end = request.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : request.substr(end + 4);
}

std::string asSent(std::string_view line) {
#ifdef _WIN32
    const std::size_t colon = line.find(':');
    const std::size_t value = line.find_first_not_of(' ', colon + 1);
    return std::string(line.substr(0, colon)) + ": " +
           std::string(value == std::string_view::npos ? std::string_view() : line.substr(value));
#else
    return std::string(line);
#endif
}

std::string gzipped(std::string_view body) {
    return compressed(body, 15 + 16);
}
std::string zlibDeflated(std::string_view body) {
    return compressed(body, 15);
}

std::string rawDeflated(std::string_view body) {
    return compressed(body, -15);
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

// Reads from connection until the head of a request has come (up to and with the empty line); what
// came after it goes to rest. Empty when the connection ended or stayed silent first.
std::string readHead(LoopbackConnection& connection, std::string& rest) {
    std::string bytes;
    std::array<char, 4096> buffer{};
    while (bytes.find("\r\n\r\n") == std::string::npos) {
        const std::size_t got = connection.receive(buffer.data(), buffer.size(), silenceMs);
        if (got == 0) {
            return {};
        }
        bytes.append(buffer.data(), got);
    }
    const std::size_t end = bytes.find("\r\n\r\n") + 4;
    rest = bytes.substr(end);
    return bytes.substr(0, end);
}

// A connection to "127.0.0.1:<port>"; an empty one for any other host.
LoopbackConnection connectToLoopback(const std::string& hostPort) {
    const std::size_t colon = hostPort.rfind(':');
    if (colon == std::string::npos || hostPort.substr(0, colon) != "127.0.0.1") {
        return {};
    }
    return LoopbackConnection::open(std::atoi(hostPort.c_str() + colon + 1));
}

// Passes bytes both ways until either side closes.
void relay(LoopbackConnection& a, LoopbackConnection& b) {
    std::array<char, 16384> buffer{};
    LoopbackConnection* const sides[] = {&a, &b};
    while (const std::optional<std::size_t> ready = LoopbackConnection::waitReadable(a, b, silenceMs)) {
        const std::size_t got = sides[*ready]->receive(buffer.data(), buffer.size(), 0);
        if (got == 0 || !sides[1 - *ready]->send(std::string_view(buffer.data(), got))) {
            return;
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
        if (lowered(line).rfind("proxy-", 0) != 0) {
            out += line;
        }
        at = end;
    }
    return out;
}

} // namespace

ForwardingProxy::ForwardingProxy(std::string user, std::string password)
    : m_user(std::move(user)), m_password(std::move(password)),
      m_credentials(protocol::signed_block::base64Encode(m_user + ":" + m_password)) {
    m_thread = std::thread([this] {
        while (LoopbackConnection client = m_listener.accept()) {
            handle(client);
        }
    });
}

ForwardingProxy::~ForwardingProxy() {
    m_listener.stop();
    m_thread.join();
}

std::string ForwardingProxy::address(bool withCredentials) const {
    return "http://" + (withCredentials ? m_user + ":" + m_password + "@" : std::string()) +
           "127.0.0.1:" + std::to_string(port());
}

std::vector<std::string> ForwardingProxy::requestLines() const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_requestLines;
}

void ForwardingProxy::handle(LoopbackConnection& client) {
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
    const std::string authorization = headerValue(head, "Proxy-Authorization");
    if (lowered(authorization.substr(0, 6)) != "basic " || authorization.substr(6) != m_credentials) {
        ++m_refusals;
        const std::string body = "proxy credentials needed";
        client.send("HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic "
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
    LoopbackConnection origin = connectToLoopback(target.substr(hostStart, pathStart - hostStart));
    if (!origin) {
        client.send("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        return;
    }
    const bool passed = tunnel ? client.send("HTTP/1.1 200 Connection established\r\n\r\n")
                               : origin.send(headForOrigin(head, target.substr(pathStart)));
    if (passed && origin.send(rest)) {
        relay(client, origin);
    }
}

void clearProxyEnvironment() {
    // An empty value is no proxy to libcurl, and takes the variable out on Windows.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                             "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
        os::setEnvironmentVariable(name, "");
    }
}

} // namespace qiwu::test
