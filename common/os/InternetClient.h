// The system's internet client: sessions, connections and HTTP requests with streamed body reads. The
// interface keeps the shape and the flag meanings of the Windows client library the HTTP code was
// written against, so that code reads the same on either system; the POSIX build runs on libcurl,
// the Windows build on that client itself (WinInet).
//
// Behaviour of this client that callers may rely on:
// - no cache anywhere: every request goes to the server;
// - redirects are followed unless RequestFlag::NoAutoRedirect is given; a plain-http request is not
//   redirected to https unless RequestFlag::IgnoreRedirectToHttps is given, and an https request never
//   to plain http;
// - without RequestFlag::NoCookies a request takes part in one cookie store of the process, shared by
//   all its requests on every thread; with it, no cookie is added to the request and none is kept;
// - https certificates and host names are checked; a failed check fails the request;
// - a connection attempt gives up after 60 seconds; how long a request may take and how slow it may
//   be are the session's TransferLimits;
// - the body is never decoded: it comes back as it was sent;
// - a request carries "Accept: */*" unless the caller's header lines hold an Accept line, and
//   "Pragma: no-cache" only with RequestFlag::PragmaNoCache;
// - an answer without an HTTP/1.x head of a final status is no response, and a body that ends before
//   its Content-Length fails the read.
#pragma once

#include "common/text/TextOps.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

namespace qiwu::os {

// Request flags. The values are those of the Windows client so that a build for it can pass them on.
enum class RequestFlag : std::uint32_t {
    None = 0,
    Reload = 0x80000000,                // fetch from the server, never from a cache
    NoCacheWrite = 0x04000000,          // keep nothing in a cache
    PragmaNoCache = 0x00000100,         // also ask proxies not to answer from their cache
    NeedFile = 0x00000010,              // the body must be readable (always so here)
    NoCookies = 0x00080000,             // leave cookies to the caller's own header lines
    NoAutoRedirect = 0x00200000,        // return a redirect response instead of following it
    Secure = 0x00800000,                // TLS (https)
    IgnoreRedirectToHttps = 0x00004000, // let a plain-http request follow a redirect to https
};

constexpr RequestFlag operator|(RequestFlag a, RequestFlag b) {
    return static_cast<RequestFlag>(static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b));
}
constexpr bool hasFlag(RequestFlag set, RequestFlag flag) {
    return (static_cast<std::uint32_t>(set) & static_cast<std::uint32_t>(flag)) != 0;
}

enum class ProxyAccess {
    // The system's configured proxy: the process's NetworkOptions proxy when it has one, else (on POSIX)
    // the http_proxy, https_proxy and no_proxy variables.
    Preconfigured,
    // No proxy at all, whatever the system says.
    Direct,
    // The proxies of the proxy list given to the session.
    Named,
};

// The time a session's requests may take. A request that passes a limit fails as a cut-off transfer
// does, and InternetRequest::timedOut tells it apart.
struct TransferLimits {
    // The whole request, name lookup and connecting included, to the last body byte; no limit when
    // zero.
    std::chrono::milliseconds total{0};
    // The transfer fails once its average rate has stayed below minimumBytesPerSecond for slowWindow.
    // The defaults fail a response that stalls for 30 seconds.
    long minimumBytesPerSecond = 1;
    std::chrono::seconds slowWindow{30};
};

class InternetRequest;
// What a session or connection carries to its requests, and the state of one transfer; both are
// defined by the implementation.
struct InternetEndpoint;
struct InternetTransfer;

// Host and port of a server within a session. Opening one makes no connection yet: the first request
// connects.
class InternetConnection {
public:
    // Opens a request for path (the request target: path, query and all, sent as given except that
    // blanks, control and non-ASCII bytes are percent-encoded; empty means "/") with verb and version
    // ("HTTP/1.1" or "HTTP/1.0"). Nothing is checked or sent yet. Empty when the verb is empty or the
    // request cannot be set up.
    std::optional<InternetRequest> openRequest(std::string_view verb, std::string_view path,
                                               std::string_view version, RequestFlag flags) const;
    // Closing a connection frees nothing that its requests still need.
    void close() {}

private:
    friend class InternetSession;
    explicit InternetConnection(std::shared_ptr<const InternetEndpoint> endpoint);
    std::shared_ptr<const InternetEndpoint> m_endpoint;
};

// An agent text and a proxy choice that the session's requests share.
class InternetSession {
public:
    // Opens a session. proxyList is read with ProxyAccess::Named only: entries separated by blanks or
    // semicolons, each "host:port" (every scheme) or "scheme=host:port" (that scheme only); a scheme
    // with no entry, or with an empty one such as "http=", goes direct. Empty when the client cannot
    // be initialised.
    static std::optional<InternetSession> open(std::string_view agent, ProxyAccess access,
                                               std::string_view proxyList = {});

    // A connection to host:port. Port 0 means the default port of the request's scheme. Empty when the
    // host is empty or the port lies outside 0 to 65535.
    std::optional<InternetConnection> connect(std::string_view host, int port) const;

    // Connects, opens a GET request for a full "http://" or "https://" address and sends it with the
    // header lines in one call. Empty when the address has no such scheme or cannot be parsed, or when
    // the send fails.
    std::optional<InternetRequest> openUrl(std::string_view url, std::string_view headers,
                                           RequestFlag flags) const;

    // The limits of the requests opened from here on, also through connections opened from here on.
    void setLimits(const TransferLimits& limits);

    void close() {}

private:
    explicit InternetSession(std::shared_ptr<const InternetEndpoint> endpoint);
    std::shared_ptr<const InternetEndpoint> m_endpoint;
};

// One HTTP request and its response. Movable, not copyable; closing or destroying it ends the transfer
// and frees its handles.
class InternetRequest {
public:
    InternetRequest(InternetRequest&&) noexcept;
    InternetRequest& operator=(InternetRequest&&) noexcept;
    InternetRequest(const InternetRequest&) = delete;
    InternetRequest& operator=(const InternetRequest&) = delete;
    ~InternetRequest();

    // Sends the request with the header lines (separated by "\r\n"; empty lines are skipped) and the
    // body, then waits until the headers of the final response have arrived. The body is sent when it
    // is not empty, and always with POST (then possibly empty). True when a response came; false when
    // none came (no connection, refused, name unknown, nothing sent back, a malformed response). A
    // request is sent once; later calls fail.
    bool send(std::string_view headers, std::string_view body);

    // Reads body bytes into buffer, waiting until it is full or the body has ended. The count read,
    // 0 at the end of the body; empty when the transfer failed (cut off, stalled, malformed), also
    // part-way through. Never holds more than a small buffer of unread body bytes: a body of any size
    // streams through.
    std::optional<std::size_t> read(char* buffer, std::size_t size);

    // The raw header block of the final response: the status line and one header per line, each ended
    // by "\r\n", then an empty line. Empty when no complete response head has arrived.
    std::optional<text::Text> rawHeaders() const;

    // True when the transfer failed because it passed one of its TransferLimits (or the connection
    // time-out).
    bool timedOut() const;

    void close();

private:
    friend class InternetConnection;
    friend class InternetSession;
    explicit InternetRequest(std::unique_ptr<InternetTransfer> transfer);
    std::unique_ptr<InternetTransfer> m_transfer;
};

} // namespace qiwu::os
