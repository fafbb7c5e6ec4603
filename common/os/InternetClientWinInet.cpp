#include "common/os/InternetClient.h"

#include "common/os/InternetRequestText.h"
#include "common/os/NetworkOptions.h"
#include "common/os/WideText.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <system_error>
#include <thread>
#include <windows.h>

#include <wininet.h>

namespace qiwu::os {

// The system's own client: its proxy settings, its certificate store, its cookie store. The request
// flags carry the values of this library, so they pass through as they are.

bool honoursCaFile() {
    return false;
}

namespace {

struct InternetHandleDeleter {
    void operator()(void* handle) const { InternetCloseHandle(handle); }
};
using InternetHandle = std::unique_ptr<void, InternetHandleDeleter>;

// How long a connection attempt may take: the callers set no time-outs of their own.
constexpr std::chrono::milliseconds connectTimeout{60'000};

// Never from a cache, never into one, and never a dialog. Redirects are followed here, not by the
// system's client, which would take one from http to https unasked; "Pragma: no-cache" is a header
// line of ours, so that it goes out only when asked for.
constexpr DWORD alwaysFlags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_NO_UI |
                              INTERNET_FLAG_NO_AUTO_REDIRECT;
constexpr DWORD flagsOfOurOwn =
    INTERNET_FLAG_PRAGMA_NOCACHE | INTERNET_FLAG_SECURE | INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTPS;
constexpr int maxRedirects = 30;

std::wstring asciiWide(std::string_view ascii) {
    return wideFromGbk(ascii).value_or(std::wstring());
}

void setTimeout(HINTERNET handle, DWORD option, std::chrono::milliseconds timeout) {
    DWORD value = static_cast<DWORD>(std::clamp<std::int64_t>(timeout.count(), 1, MAXDWORD - 1));
    InternetSetOptionW(handle, option, &value, sizeof value);
}

// The proxy of the process's settings ("scheme://[user:password@]host:port") as WinInet takes it:
// "host:port" for an http proxy, with the user and password apart. WinInet speaks to http proxies
// and SOCKS version 4 only.
struct ProxySetting {
    text::Text server;
    text::Text user;
    text::Text password;
};

std::optional<ProxySetting> configuredProxy() {
    const text::Text proxy = networkOptions().proxy;
    if (proxy.empty()) {
        return std::nullopt;
    }
    std::string_view rest = proxy;
    std::string scheme = "http";
    if (const std::size_t end = rest.find("://"); end != std::string_view::npos) {
        scheme = text::lower(rest.substr(0, end));
        rest.remove_prefix(end + 3);
    }
    ProxySetting setting;
    if (const std::size_t at = rest.rfind('@'); at != std::string_view::npos) {
        const std::string_view credentials = rest.substr(0, at);
        const std::size_t colon = credentials.find(':');
        setting.user = text::Text(credentials.substr(0, colon));
        setting.password = colon == std::string_view::npos ? "" : text::Text(credentials.substr(colon + 1));
        rest.remove_prefix(at + 1);
    }
    rest = rest.substr(0, rest.find('/'));
    setting.server = scheme == "socks4" ? "socks=" + text::Text(rest) : text::Text(rest);
    return setting;
}

// A request's handles, closed on a thread of their own when the body was left before its end: WinInet
// reads the rest of a body before it lets go of the connection (Wine does, whatever the response
// says), and a body that never ends would hold the caller for ever.
void letGo(InternetHandle request, InternetHandle connection, std::shared_ptr<void> session, bool bodyEnded) {
    if (bodyEnded || !request) {
        return;
    }
    try {
        std::thread([request = std::move(request), connection = std::move(connection),
                     session = std::move(session)]() mutable {
            request.reset();
            connection.reset();
        }).detach();
    } catch (const std::system_error&) {
        // No thread: the handles close here, when the closure goes.
    }
}

std::optional<text::Text> queryText(HINTERNET request, DWORD info) {
    DWORD size = 0;
    HttpQueryInfoA(request, info, nullptr, &size, nullptr);
    if (size == 0) {
        return std::nullopt;
    }
    text::Text value(size, '\0');
    if (!HttpQueryInfoA(request, info, value.data(), &size, nullptr)) {
        return std::nullopt;
    }
    value.resize(size);
    return value;
}

int statusOf(std::string_view head) {
    int status = 0;
    std::from_chars(head.data() + std::min<std::size_t>(head.size(), 9), head.data() + head.size(), status);
    return status;
}

// WinInet takes whatever comes back for an answer: nothing at all gives a head without a status, and
// garbage or a head cut short a made-up "HTTP/1.x 200 OK" with no header line after it. A head counts
// only with an HTTP/1.x status line of a final status (a 1xx alone answers nothing) and at least one
// header line; a real server always sends one (a length, a date, "Connection").
bool isFinalResponseHead(std::string_view head) {
    const bool statusLine = (head.starts_with("HTTP/1.0 ") || head.starts_with("HTTP/1.1 ")) &&
                            head.size() > 12 && std::isdigit(static_cast<unsigned char>(head[9])) &&
                            std::isdigit(static_cast<unsigned char>(head[10])) &&
                            std::isdigit(static_cast<unsigned char>(head[11]));
    const std::size_t lineEnd = head.find("\r\n");
    const bool headerLine =
        lineEnd != std::string_view::npos && head.find(':', lineEnd) != std::string_view::npos;
    return statusLine && statusOf(head) >= 200 && headerLine;
}

struct UrlParts {
    bool secure = false;
    std::string host;
    int port = 0;
    std::string target;
};

// An escaped "http://" or "https://" address taken apart.
std::optional<UrlParts> crackUrl(const std::string& url) {
    URL_COMPONENTSA parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwHostNameLength = 1;
    parts.dwUrlPathLength = 1;
    parts.dwExtraInfoLength = 1;
    if (!InternetCrackUrlA(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts) ||
        parts.dwHostNameLength == 0 ||
        (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS)) {
        return std::nullopt;
    }
    UrlParts cracked;
    cracked.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
    cracked.host.assign(parts.lpszHostName, parts.dwHostNameLength);
    cracked.port = parts.nPort;
    cracked.target.assign(parts.lpszUrlPath ? parts.lpszUrlPath : "", parts.dwUrlPathLength);
    cracked.target += std::string(parts.lpszExtraInfo ? parts.lpszExtraInfo : "", parts.dwExtraInfoLength);
    return cracked;
}

// The address a Location leads to from url.
std::optional<UrlParts> redirectTarget(const std::string& url, std::string_view location) {
    const std::string relative = escapeUrlBytes(text::trim(location));
    std::string combined(8192, '\0');
    auto size = static_cast<DWORD>(combined.size());
    if (!InternetCombineUrlA(url.c_str(), relative.c_str(), combined.data(), &size, ICU_NO_ENCODE)) {
        return std::nullopt;
    }
    combined.resize(size);
    return crackUrl(combined);
}

} // namespace

struct InternetEndpoint {
    text::Text agent;
    ProxyAccess access = ProxyAccess::Direct;
    text::Text proxyList;
    text::Text host; // empty for a session
    int port = 0;
    TransferLimits limits;
    // The session handle every request of the session hangs from.
    std::shared_ptr<void> session;
};

struct InternetTransfer {
    InternetTransfer() = default;
    InternetTransfer(const InternetTransfer&) = delete;
    InternetTransfer& operator=(const InternetTransfer&) = delete;
    ~InternetTransfer() { letGo(std::move(request), std::move(connection), session, ended || head.empty()); }

    std::shared_ptr<void> session; // kept alive for as long as the request
    InternetHandle connection;
    InternetHandle request;
    text::Text verb;
    text::Text version;
    RequestFlag flags = RequestFlag::None;
    TransferLimits limits;
    std::optional<ProxySetting> proxy;
    // Where the request goes now: its first address, then where redirects lead.
    UrlParts place;
    bool sent = false;
    bool failed = false;
    bool timedOut = false;
    bool ended = false;
    text::Text head;
    // The body bytes the final head announces (none for a chunked body or one without a length), and
    // those read so far: a connection that closes before the last of them cuts the body short, which
    // WinInet reports as its end.
    std::optional<std::uint64_t> announced;
    std::uint64_t received = 0;
    std::chrono::steady_clock::time_point started;
    // The window the rate is measured over: its start and the bytes read since.
    std::chrono::steady_clock::time_point windowStart;
    std::uint64_t windowBytes = 0;

    std::optional<std::chrono::steady_clock::time_point> deadline() const {
        if (limits.total.count() == 0) {
            return std::nullopt;
        }
        return started + limits.total;
    }

    bool pastDeadline() const {
        const auto end = deadline();
        return end && std::chrono::steady_clock::now() >= *end;
    }

    // The time one blocking call may take: the stall window, within what is left of the whole.
    std::chrono::milliseconds callTimeout(std::chrono::milliseconds cap) const {
        std::chrono::milliseconds timeout = std::min<std::chrono::milliseconds>(cap, limits.slowWindow);
        if (const auto end = deadline()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                *end - std::chrono::steady_clock::now());
            timeout = std::min(timeout, std::max(left, std::chrono::milliseconds(1)));
        }
        return timeout;
    }

    bool fail(bool becauseOfTime) {
        failed = true;
        timedOut = timedOut || becauseOfTime || GetLastError() == ERROR_INTERNET_TIMEOUT;
        return false;
    }

    // Opens the connection and the request for place.
    bool open() {
        letGo(std::move(request), std::move(connection), session, head.empty());
        head.clear();
        // WinInet checks servers against the system's store only: where the settings name the only
        // authorities to trust, no https request goes out rather than one they would refuse.
        if (place.secure && !networkOptions().caFile.empty()) {
            SetLastError(ERROR_INTERNET_SEC_CERT_ERRORS);
            return false;
        }
        const int port = place.port != 0
                             ? place.port
                             : (place.secure ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT);
        connection.reset(InternetConnectW(static_cast<HINTERNET>(session.get()),
                                          asciiWide(place.host).c_str(), static_cast<INTERNET_PORT>(port),
                                          nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0));
        if (!connection) {
            return false;
        }
        const DWORD systemFlags = (static_cast<DWORD>(flags) & ~flagsOfOurOwn) | alwaysFlags |
                                  (place.secure ? INTERNET_FLAG_SECURE : 0);
        request.reset(HttpOpenRequestA(connection.get(), verb.c_str(), place.target.c_str(), version.c_str(),
                                       nullptr, nullptr, systemFlags, 0));
        return request != nullptr;
    }

    // Sends the request to place and takes the head that comes back.
    bool sendOnce(const text::Text& lines, std::string_view body) {
        if (pastDeadline()) {
            return fail(true);
        }
        setTimeout(request.get(), INTERNET_OPTION_CONNECT_TIMEOUT, callTimeout(connectTimeout));
        setTimeout(request.get(), INTERNET_OPTION_SEND_TIMEOUT, callTimeout(connectTimeout));
        setTimeout(request.get(), INTERNET_OPTION_RECEIVE_TIMEOUT, callTimeout(limits.slowWindow));
        if (proxy && !proxy->user.empty()) {
            InternetSetOptionA(request.get(), INTERNET_OPTION_PROXY_USERNAME, proxy->user.data(),
                               static_cast<DWORD>(proxy->user.size()));
            InternetSetOptionA(request.get(), INTERNET_OPTION_PROXY_PASSWORD, proxy->password.data(),
                               static_cast<DWORD>(proxy->password.size()));
        }
        const bool withBody = !body.empty() || verb == "POST";
        if (!HttpSendRequestA(request.get(), lines.empty() ? nullptr : lines.data(),
                              static_cast<DWORD>(lines.size()),
                              withBody ? const_cast<char*>(body.data()) : nullptr,
                              withBody ? static_cast<DWORD>(body.size()) : 0)) {
            return fail(pastDeadline());
        }
        std::optional<text::Text> raw = queryText(request.get(), HTTP_QUERY_RAW_HEADERS_CRLF);
        if (!raw || !isFinalResponseHead(*raw)) {
            return fail(false);
        }
        while (!raw->ends_with("\r\n\r\n")) {
            *raw += "\r\n";
        }
        head = std::move(*raw);
        return true;
    }

    // Where the head sends the request on to, when it is a redirect to be followed.
    std::optional<std::string_view> location() const {
        const int status = statusOf(head);
        const bool redirect =
            status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
        if (!redirect || hasFlag(flags, RequestFlag::NoAutoRedirect)) {
            return std::nullopt;
        }
        for (std::size_t at = 0; at < head.size();) {
            const std::size_t end = std::min(head.find("\r\n", at), head.size());
            const std::string_view line = std::string_view(head).substr(at, end - at);
            if (startsWithIgnoringCase(line, "location:")) {
                return line.substr(9);
            }
            at = end + 2;
        }
        return std::nullopt;
    }

    std::string url() const {
        return std::string(place.secure ? "https://" : "http://") + place.host +
               (place.port != 0 ? ":" + std::to_string(place.port) : std::string()) + place.target;
    }

    bool start(std::string_view headers, std::string_view bodyText) {
        if (sent || !request) {
            return false;
        }
        sent = true;
        started = std::chrono::steady_clock::now();
        windowStart = started;
        std::vector<std::string> lines = requestHeaderLines(headers, flags);
        // WinInet sends no Accept line of its own.
        if (!holdsHeader(lines, "accept:")) {
            lines.insert(lines.begin(), "Accept: */*");
        }
        text::Text lineText;
        for (const std::string& line : lines) {
            lineText += line + "\r\n";
        }
        // A plain-http request may go on to https only when asked; an https one stays there.
        const bool startedSecure = place.secure;
        const bool httpsAllowed = startedSecure || hasFlag(flags, RequestFlag::IgnoreRedirectToHttps);
        std::string body(bodyText);
        for (int redirects = 0;; ++redirects) {
            if (!sendOnce(lineText, body)) {
                return false;
            }
            const std::optional<std::string_view> next = location();
            if (!next) {
                break;
            }
            const std::optional<UrlParts> target = redirectTarget(url(), *next);
            if (redirects == maxRedirects || !target || (target->secure && !httpsAllowed) ||
                (startedSecure && !target->secure)) {
                // The redirect's head is no final response.
                head.clear();
                return fail(false);
            }
            const int status = statusOf(head);
            if ((status == 303 && verb != "HEAD") || ((status == 301 || status == 302) && verb == "POST")) {
                verb = "GET";
                body.clear();
            }
            place = *target;
            if (!open()) {
                return fail(false);
            }
        }
        const int status = statusOf(head);
        const std::optional<text::Text> coding = queryText(request.get(), HTTP_QUERY_TRANSFER_ENCODING);
        const std::optional<text::Text> length = queryText(request.get(), HTTP_QUERY_CONTENT_LENGTH);
        const bool bodyless = verb == "HEAD" || status == 204 || status == 304;
        if (!bodyless && !coding && length) {
            std::uint64_t value = 0;
            const std::string digits = text::trim(*length);
            if (std::from_chars(digits.data(), digits.data() + digits.size(), value).ec == std::errc()) {
                announced = value;
            }
        }
        return true;
    }

    // The end of the body, as WinInet reports it: a whole body ends there, one cut short fails.
    bool atEnd() {
        if (announced && received < *announced) {
            return fail(false);
        }
        ended = true;
        return true;
    }

    std::optional<std::size_t> read(char* buffer, std::size_t size) {
        if (!sent || failed || !request) {
            return std::nullopt;
        }
        // Bytes that came before a failure are delivered first; the failure shows next.
        const auto failing = [this](std::size_t count, bool becauseOfTime) {
            fail(becauseOfTime);
            return count > 0 ? std::optional<std::size_t>(count) : std::nullopt;
        };
        std::size_t count = 0;
        while (count < size && !ended) {
            const auto now = std::chrono::steady_clock::now();
            if (pastDeadline()) {
                return failing(count, true);
            }
            // The average rate over the last window must reach the minimum.
            if (now - windowStart >= limits.slowWindow) {
                const auto seconds =
                    std::chrono::duration_cast<std::chrono::seconds>(now - windowStart).count();
                if (windowBytes < static_cast<std::uint64_t>(limits.minimumBytesPerSecond) *
                                      static_cast<std::uint64_t>(std::max<std::int64_t>(seconds, 1))) {
                    return failing(count, true);
                }
                windowStart = now;
                windowBytes = 0;
            }
            // Never more than has come: a read of more would wait for all of it, past any deadline of
            // ours, while a body drips in.
            setTimeout(request.get(), INTERNET_OPTION_RECEIVE_TIMEOUT, callTimeout(limits.slowWindow));
            DWORD available = 0;
            if (!InternetQueryDataAvailable(request.get(), &available, 0, 0)) {
                return failing(count, pastDeadline());
            }
            DWORD got = 0;
            const auto wanted = static_cast<DWORD>(std::min<std::size_t>({size - count, available, 1 << 20}));
            if (available > 0 && !InternetReadFile(request.get(), buffer + count, wanted, &got)) {
                return failing(count, pastDeadline());
            }
            if (got == 0 && !atEnd()) {
                return count > 0 ? std::optional<std::size_t>(count) : std::nullopt;
            }
            count += got;
            received += got;
            windowBytes += got;
        }
        return count;
    }
};

namespace {

std::unique_ptr<InternetTransfer> newTransfer(const InternetEndpoint& endpoint, std::string_view verb,
                                              std::string_view target, std::string_view version,
                                              RequestFlag flags) {
    auto transfer = std::make_unique<InternetTransfer>();
    transfer->session = endpoint.session;
    transfer->limits = endpoint.limits;
    transfer->verb = text::Text(verb);
    transfer->version = text::Text(version);
    transfer->flags = flags;
    if (endpoint.access == ProxyAccess::Preconfigured) {
        transfer->proxy = configuredProxy();
    }
    transfer->place.secure = hasFlag(flags, RequestFlag::Secure);
    transfer->place.host = endpoint.host;
    transfer->place.port = endpoint.port;
    const std::string escaped = target.empty() ? std::string("/") : escapeUrlBytes(target);
    transfer->place.target = escaped.front() == '/' ? escaped : "/" + escaped;
    if (!transfer->open()) {
        return nullptr;
    }
    return transfer;
}

} // namespace

std::optional<InternetSession> InternetSession::open(std::string_view agent, ProxyAccess access,
                                                     std::string_view proxyList) {
    auto endpoint = std::make_shared<InternetEndpoint>();
    endpoint->agent = text::Text(agent);
    endpoint->access = access;
    endpoint->proxyList = text::Text(proxyList);
    DWORD type = INTERNET_OPEN_TYPE_DIRECT;
    text::Text proxy;
    if (access == ProxyAccess::Named) {
        type = INTERNET_OPEN_TYPE_PROXY;
        proxy = endpoint->proxyList;
    } else if (access == ProxyAccess::Preconfigured) {
        const std::optional<ProxySetting> configured = configuredProxy();
        type = configured ? INTERNET_OPEN_TYPE_PROXY : INTERNET_OPEN_TYPE_PRECONFIG;
        proxy = configured ? configured->server : text::Text();
    }
    // The bypass list "<local>" would send loopback addresses past the proxy; nothing goes past it
    // that the list does not name.
    HINTERNET session = InternetOpenA(endpoint->agent.c_str(), type, proxy.empty() ? nullptr : proxy.c_str(),
                                      type == INTERNET_OPEN_TYPE_PROXY ? "" : nullptr, 0);
    if (session == nullptr) {
        return std::nullopt;
    }
    endpoint->session = std::shared_ptr<void>(session, InternetHandleDeleter());
    return InternetSession(std::move(endpoint));
}

InternetSession::InternetSession(std::shared_ptr<const InternetEndpoint> endpoint)
    : m_endpoint(std::move(endpoint)) {}

void InternetSession::setLimits(const TransferLimits& limits) {
    auto endpoint = std::make_shared<InternetEndpoint>(*m_endpoint);
    endpoint->limits = limits;
    m_endpoint = std::move(endpoint);
}

std::optional<InternetConnection> InternetSession::connect(std::string_view host, int port) const {
    if (host.empty() || port < 0 || port > 65535) {
        return std::nullopt;
    }
    auto endpoint = std::make_shared<InternetEndpoint>(*m_endpoint);
    endpoint->host = text::Text(host);
    endpoint->port = port;
    return InternetConnection(std::move(endpoint));
}

std::optional<InternetRequest> InternetSession::openUrl(std::string_view url, std::string_view headers,
                                                        RequestFlag flags) const {
    // Taken apart here and sent as a request of a connection, so that it keeps the same limits.
    const std::optional<UrlParts> parts = crackUrl(escapeUrlBytes(url));
    if (!parts) {
        return std::nullopt;
    }
    const std::optional<InternetConnection> connection = connect(parts->host, parts->port);
    if (!connection) {
        return std::nullopt;
    }
    std::optional<InternetRequest> request = connection->openRequest(
        "GET", parts->target, "HTTP/1.1", parts->secure ? flags | RequestFlag::Secure : flags);
    if (!request || !request->send(headers, {})) {
        return std::nullopt;
    }
    return request;
}

InternetConnection::InternetConnection(std::shared_ptr<const InternetEndpoint> endpoint)
    : m_endpoint(std::move(endpoint)) {}

std::optional<InternetRequest> InternetConnection::openRequest(std::string_view verb, std::string_view path,
                                                               std::string_view version,
                                                               RequestFlag flags) const {
    if (verb.empty()) {
        return std::nullopt;
    }
    std::unique_ptr<InternetTransfer> transfer = newTransfer(*m_endpoint, verb, path, version, flags);
    if (!transfer) {
        return std::nullopt;
    }
    return InternetRequest(std::move(transfer));
}

InternetRequest::InternetRequest(std::unique_ptr<InternetTransfer> transfer)
    : m_transfer(std::move(transfer)) {}
InternetRequest::InternetRequest(InternetRequest&&) noexcept = default;
InternetRequest& InternetRequest::operator=(InternetRequest&&) noexcept = default;
InternetRequest::~InternetRequest() = default;

bool InternetRequest::send(std::string_view headers, std::string_view body) {
    return m_transfer && m_transfer->start(headers, body);
}

std::optional<std::size_t> InternetRequest::read(char* buffer, std::size_t size) {
    return m_transfer ? m_transfer->read(buffer, size) : std::nullopt;
}

std::optional<text::Text> InternetRequest::rawHeaders() const {
    if (!m_transfer || m_transfer->head.empty()) {
        return std::nullopt;
    }
    return m_transfer->head;
}

bool InternetRequest::timedOut() const {
    return m_transfer && m_transfer->timedOut;
}

void InternetRequest::close() {
    m_transfer.reset();
}

} // namespace qiwu::os
