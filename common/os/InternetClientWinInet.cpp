#include "common/os/InternetClient.h"

#include "common/os/NetworkOptions.h"
#include "common/os/WideText.h"

#include <algorithm>
#include <windows.h>

#include <wininet.h>

namespace qiwu::os {

// The system's own client: its proxy settings, its certificate store, its cookie store. The request
// flags carry the values of this library, so they pass through as they are.

namespace {

struct InternetHandleDeleter {
    void operator()(void* handle) const { InternetCloseHandle(handle); }
};
using InternetHandle = std::unique_ptr<void, InternetHandleDeleter>;

// The Windows client's default connection time-out, which the callers were written against.
constexpr std::chrono::milliseconds connectTimeout{60'000};

// Never from a cache, never into one, and never a dialog.
constexpr DWORD alwaysFlags =
    INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_PRAGMA_NOCACHE | INTERNET_FLAG_NO_UI;

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text::lower(text.substr(0, prefix.size())) == prefix;
}

// Blanks, control and non-ASCII bytes go percent-encoded, as the POSIX client sends them.
std::string escapeUrlBytes(std::string_view url) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : url) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7F) {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 0x0F];
        } else {
            out += c;
        }
    }
    return out;
}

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
    std::shared_ptr<void> session; // kept alive for as long as the request
    InternetHandle connection;
    InternetHandle request;
    text::Text verb;
    text::Text target;
    text::Text version;
    DWORD flags = 0;
    TransferLimits limits;
    std::optional<ProxySetting> proxy;
    bool sent = false;
    bool failed = false;
    bool timedOut = false;
    text::Text head;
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

    bool start(std::string_view headers, std::string_view body) {
        if (sent || !request) {
            return false;
        }
        sent = true;
        started = std::chrono::steady_clock::now();
        windowStart = started;
        setTimeout(request.get(), INTERNET_OPTION_CONNECT_TIMEOUT, callTimeout(connectTimeout));
        setTimeout(request.get(), INTERNET_OPTION_SEND_TIMEOUT, callTimeout(connectTimeout));
        setTimeout(request.get(), INTERNET_OPTION_RECEIVE_TIMEOUT, callTimeout(limits.slowWindow));
        if (proxy && !proxy->user.empty()) {
            InternetSetOptionA(request.get(), INTERNET_OPTION_PROXY_USERNAME, proxy->user.data(),
                               static_cast<DWORD>(proxy->user.size()));
            InternetSetOptionA(request.get(), INTERNET_OPTION_PROXY_PASSWORD, proxy->password.data(),
                               static_cast<DWORD>(proxy->password.size()));
        }
        // Header lines as given, empty ones left out; the body only when there is one, or for POST.
        text::Text lines;
        for (std::size_t start = 0; start <= headers.size();) {
            const std::size_t end = std::min(headers.find("\r\n", start), headers.size());
            if (end > start) {
                lines += text::Text(headers.substr(start, end - start)) + "\r\n";
            }
            start = end + 2;
        }
        const bool withBody = !body.empty() || verb == "POST";
        if (!HttpSendRequestA(request.get(), lines.empty() ? nullptr : lines.data(),
                              static_cast<DWORD>(lines.size()),
                              withBody ? const_cast<char*>(body.data()) : nullptr,
                              withBody ? static_cast<DWORD>(body.size()) : 0)) {
            return fail(deadline() && std::chrono::steady_clock::now() >= *deadline());
        }
        DWORD size = 0;
        HttpQueryInfoA(request.get(), HTTP_QUERY_RAW_HEADERS_CRLF, nullptr, &size, nullptr);
        text::Text raw(size, '\0');
        if (size == 0 ||
            !HttpQueryInfoA(request.get(), HTTP_QUERY_RAW_HEADERS_CRLF, raw.data(), &size, nullptr)) {
            return fail(false);
        }
        raw.resize(size);
        while (!raw.ends_with("\r\n\r\n")) {
            raw += "\r\n";
        }
        head = std::move(raw);
        return true;
    }

    std::optional<std::size_t> read(char* buffer, std::size_t size) {
        if (!sent || failed || !request) {
            return std::nullopt;
        }
        std::size_t count = 0;
        while (count < size) {
            const auto now = std::chrono::steady_clock::now();
            if (const auto end = deadline(); end && now >= *end) {
                return count > 0 ? std::optional<std::size_t>(count) : (fail(true), std::nullopt);
            }
            // The average rate over the last window must reach the minimum.
            if (now - windowStart >= limits.slowWindow) {
                const auto seconds =
                    std::chrono::duration_cast<std::chrono::seconds>(now - windowStart).count();
                if (windowBytes < static_cast<std::uint64_t>(limits.minimumBytesPerSecond) *
                                      static_cast<std::uint64_t>(std::max<std::int64_t>(seconds, 1))) {
                    return count > 0 ? std::optional<std::size_t>(count) : (fail(true), std::nullopt);
                }
                windowStart = now;
                windowBytes = 0;
            }
            setTimeout(request.get(), INTERNET_OPTION_RECEIVE_TIMEOUT, callTimeout(limits.slowWindow));
            DWORD got = 0;
            const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(size - count, 1 << 20));
            if (!InternetReadFile(request.get(), buffer + count, wanted, &got)) {
                // Bytes that came before the failure are delivered first; the failure shows next.
                if (count > 0) {
                    fail(false);
                    return count;
                }
                fail(false);
                return std::nullopt;
            }
            if (got == 0) {
                break;
            }
            count += got;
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
    transfer->flags = static_cast<DWORD>(flags) | alwaysFlags;
    if (endpoint.access == ProxyAccess::Preconfigured) {
        transfer->proxy = configuredProxy();
    }
    const bool secure = hasFlag(flags, RequestFlag::Secure);
    const int port = endpoint.port != 0 ? endpoint.port
                                        : (secure ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT);
    transfer->connection.reset(
        InternetConnectW(static_cast<HINTERNET>(endpoint.session.get()), asciiWide(endpoint.host).c_str(),
                         static_cast<INTERNET_PORT>(port), nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0));
    if (!transfer->connection) {
        return nullptr;
    }
    const std::string escaped = target.empty() ? std::string("/") : escapeUrlBytes(target);
    transfer->target = escaped.front() == '/' ? escaped : "/" + escaped;
    transfer->request.reset(HttpOpenRequestA(transfer->connection.get(), transfer->verb.c_str(),
                                             transfer->target.c_str(), transfer->version.c_str(), nullptr,
                                             nullptr, transfer->flags, 0));
    if (!transfer->request) {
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
    const bool secure = startsWithIgnoringCase(url, "https://");
    if (!secure && !startsWithIgnoringCase(url, "http://")) {
        return std::nullopt;
    }
    // Taken apart here and sent as a request of a connection, so that it keeps the same limits.
    const std::string escaped = escapeUrlBytes(url);
    URL_COMPONENTSA parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwHostNameLength = 1;
    parts.dwUrlPathLength = 1;
    parts.dwExtraInfoLength = 1;
    if (!InternetCrackUrlA(escaped.c_str(), static_cast<DWORD>(escaped.size()), 0, &parts) ||
        parts.dwHostNameLength == 0) {
        return std::nullopt;
    }
    const std::string host(parts.lpszHostName, parts.dwHostNameLength);
    std::string target(parts.lpszUrlPath ? parts.lpszUrlPath : "", parts.dwUrlPathLength);
    target += std::string(parts.lpszExtraInfo ? parts.lpszExtraInfo : "", parts.dwExtraInfoLength);
    const std::optional<InternetConnection> connection = connect(host, parts.nPort);
    if (!connection) {
        return std::nullopt;
    }
    std::optional<InternetRequest> request =
        connection->openRequest("GET", target, "HTTP/1.1", secure ? flags | RequestFlag::Secure : flags);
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
