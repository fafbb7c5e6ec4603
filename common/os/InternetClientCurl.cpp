#include "common/os/InternetClient.h"

#include "common/os/InternetRequestText.h"
#include "common/os/NetworkOptions.h"
#include "common/os/UniqueHandle.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace qiwu::os {

struct InternetEndpoint {
    text::Text agent;
    ProxyAccess access = ProxyAccess::Direct;
    text::Text proxyList;
    text::Text host; // empty for a session
    int port = 0;
    TransferLimits limits;
};

namespace {

using EasyHandle = std::unique_ptr<CURL, ReleasedBy<curl_easy_cleanup>>;
using MultiHandle = std::unique_ptr<CURLM, ReleasedBy<curl_multi_cleanup>>;
using HeaderList = std::unique_ptr<curl_slist, ReleasedBy<curl_slist_free_all>>;
using UrlHandle = std::unique_ptr<CURLU, ReleasedBy<curl_url_cleanup>>;
using ShareHandle = std::unique_ptr<CURLSH, ReleasedBy<curl_share_cleanup>>;
using CurlText = std::unique_ptr<char, ReleasedBy<curl_free>>;

// Streaming: libcurl runs only inside send and read (through one multi handle per request), so it
// takes bytes from the socket only while the caller wants some, and TCP holds the server back in
// between. One run may still deliver several callbacks; past this many unread bytes the transfer is
// paused until the caller has read them. libcurl hands over at most receiveBufferBytes per callback,
// and bytes already read are kept only while they are fewer than the unread ones, so the buffer stays
// below twice the one plus the other however large the body is. Both are generous because every pause
// and every socket read costs a round through libcurl: small ones starve a fast connection.
constexpr long receiveBufferBytes = 256 * 1024;
constexpr std::size_t maxUnreadBytes = 1024 * 1024;
// How long a connection attempt may take: the callers set no time-outs of their own.
constexpr long connectTimeoutSeconds = 60;
constexpr long maxRedirects = 30;

bool initialiseCurl() {
    static const bool ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ok;
}

// The one cookie store of the process. Requests on several threads share it, so libcurl needs a lock
// per kind of shared data.
class CookieStore {
public:
    CookieStore() : m_share(curl_share_init()) {
        if (m_share) {
            curl_share_setopt(m_share.get(), CURLSHOPT_LOCKFUNC, &CookieStore::lock);
            curl_share_setopt(m_share.get(), CURLSHOPT_UNLOCKFUNC, &CookieStore::unlock);
            curl_share_setopt(m_share.get(), CURLSHOPT_USERDATA, this);
            curl_share_setopt(m_share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
        }
    }
    CURLSH* handle() const { return m_share.get(); }

private:
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
        static_cast<CookieStore*>(user)->m_locks.at(static_cast<std::size_t>(data)).lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* user) {
        static_cast<CookieStore*>(user)->m_locks.at(static_cast<std::size_t>(data)).unlock();
    }

    ShareHandle m_share;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> m_locks;
};

CURLSH* processCookieStore() {
    // Never destroyed: a worker thread may still be inside a request while the process ends, and a
    // store freed under it would crash the exit instead of just ending it.
    static CookieStore* const store = new CookieStore();
    return store->handle();
}

// "scheme://host[:port]" for a connection, checked by libcurl's own parser so that a host text
// that is no host name fails here rather than being read as something else.
std::optional<std::string> originOf(std::string_view scheme, const InternetEndpoint& endpoint) {
    const UrlHandle url(curl_url());
    if (!url) {
        return std::nullopt;
    }
    const std::string scheme0(scheme);
    const std::string host = escapeUrlBytes(endpoint.host);
    if (curl_url_set(url.get(), CURLUPART_SCHEME, scheme0.c_str(), 0) != CURLUE_OK ||
        curl_url_set(url.get(), CURLUPART_HOST, host.c_str(), 0) != CURLUE_OK) {
        return std::nullopt;
    }
    if (endpoint.port != 0 &&
        curl_url_set(url.get(), CURLUPART_PORT, std::to_string(endpoint.port).c_str(), 0) != CURLUE_OK) {
        return std::nullopt;
    }
    char* raw = nullptr;
    if (curl_url_get(url.get(), CURLUPART_URL, &raw, 0) != CURLUE_OK) {
        return std::nullopt;
    }
    const CurlText whole(raw);
    std::string origin(whole.get());
    // libcurl gives the origin with a "/" path; the request target supplies its own.
    if (!origin.empty() && origin.back() == '/') {
        origin.pop_back();
    }
    return origin;
}

bool isParsableUrl(const std::string& url) {
    const UrlHandle parsed(curl_url());
    return parsed && curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
}

// The proxy for a scheme from a list such as "http=proxy:3128 https=other:8080" or "proxy:3128": the
// entry for the scheme, else the first entry without a scheme, else none ("" tells libcurl to go
// direct whatever the environment says).
std::string namedProxyFor(std::string_view list, std::string_view scheme) {
    std::optional<std::string> forScheme;
    std::optional<std::string> forAll;
    std::size_t at = 0;
    while (at < list.size()) {
        const std::size_t end = std::min(list.find_first_of(" ;", at), list.size());
        const std::string_view entry = list.substr(at, end - at);
        at = end + 1;
        if (entry.empty()) {
            continue;
        }
        const std::size_t equals = entry.find('=');
        if (equals == std::string_view::npos) {
            if (!forAll) {
                forAll = std::string(entry);
            }
        } else if (!forScheme && text::lower(entry.substr(0, equals)) == scheme) {
            forScheme = std::string(entry.substr(equals + 1));
        }
    }
    const std::string proxy = forScheme ? *forScheme : forAll.value_or(std::string());
    if (proxy.empty() || proxy.find("://") != std::string::npos) {
        return proxy;
    }
    return "http://" + proxy;
}

std::string_view trimmedLine(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) {
        line.remove_suffix(1);
    }
    return line;
}

} // namespace

struct InternetTransfer {
    InternetTransfer(InternetEndpoint endpointIn, std::string verbIn, RequestFlag flagsIn)
        : endpoint(std::move(endpointIn)), verb(std::move(verbIn)), flags(flagsIn) {}
    InternetTransfer(const InternetTransfer&) = delete;
    InternetTransfer& operator=(const InternetTransfer&) = delete;
    ~InternetTransfer() { detach(); }

    // Takes the easy handle out of the multi handle; libcurl wants that before either is freed.
    void detach() {
        if (attached) {
            curl_multi_remove_handle(multi.get(), easy.get());
            attached = false;
        }
    }

    std::size_t unread() const { return pending.size() - pendingRead; }

    static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
        auto* self = static_cast<InternetTransfer*>(user);
        const std::size_t bytes = size * count;
        self->bodyStarted = true;
        if (self->unread() > 0 && self->unread() + bytes > maxUnreadBytes) {
            // libcurl keeps these bytes and offers them again once the transfer is resumed.
            self->paused = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        // The bytes already read are dropped only once they outweigh the unread ones, so that a reader
        // taking small pieces does not shift the whole buffer for every callback.
        if (self->unread() == 0) {
            self->pending.clear();
            self->pendingRead = 0;
        } else if (self->pendingRead >= self->unread()) {
            self->pending.erase(0, self->pendingRead);
            self->pendingRead = 0;
        }
        self->pending.append(data, bytes);
        return bytes;
    }

    // Every response head (redirects and interim answers included) passes through here; each new
    // status line starts a new block, so the block kept at the end is the final response's. Lines
    // after a complete head and before the next status line are chunked trailers and are ignored.
    static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
        auto* self = static_cast<InternetTransfer*>(user);
        const std::size_t bytes = size * count;
        const std::string_view line = trimmedLine(std::string_view(data, bytes));
        if (line.substr(0, 5) == "HTTP/") {
            self->headBeingRead = std::string();
        }
        if (self->headBeingRead) {
            *self->headBeingRead += line;
            *self->headBeingRead += "\r\n";
            if (line.empty()) {
                self->lastHead = std::move(*self->headBeingRead);
                self->headBeingRead.reset();
            }
        }
        return bytes;
    }

    // Lets libcurl work until something new happens, waiting on the sockets when it has nothing to do.
    void pump() {
        const std::size_t before = unread();
        int running = 0;
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
            finish(CURLE_FAILED_INIT);
            return;
        }
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == easy.get()) {
                finish(message->data.result);
            }
        }
        if (!done && unread() == before) {
            curl_multi_poll(multi.get(), nullptr, 0, 1000, nullptr);
        }
    }

    void finish(CURLcode code) {
        done = true;
        result = code;
        // A failure after an interim head, or after the head of a redirect that was being followed,
        // means the final response never came.
        if (code != CURLE_OK && lastHead && !isFinalHead(*lastHead)) {
            lastHead.reset();
        }
        detach();
    }

    bool isFinalHead(std::string_view head) const {
        const std::size_t space = head.find(' ');
        const char status =
            space != std::string_view::npos && space + 1 < head.size() ? head[space + 1] : '\0';
        if (status == '1') {
            return false;
        }
        const bool followed = !hasFlag(flags, RequestFlag::NoAutoRedirect);
        return !(followed && status == '3' && text::find(head, "\r\nLocation:", 1, text::Case::Ignore) != -1);
    }

    bool configure(std::string_view headerText, std::string_view bodyText) {
        CURL* handle = easy.get();
        const bool secure = hasFlag(flags, RequestFlag::Secure);
        const std::string_view scheme = secure ? "https" : "http";

        std::vector<std::string> lines = requestHeaderLines(headerText, flags);
        if (!holdsHeader(lines, "Expect:")) {
            // A body goes with its request at once: libcurl would ask for "100-continue" first, a round
            // trip that some servers never answer.
            lines.emplace_back("Expect:");
        }
        for (std::string& line : lines) {
            const std::size_t colon = line.find(':');
            // libcurl reads "Name:" with nothing after it as "do not send Name"; "Name;" sends it empty.
            if (line.find_first_not_of(" \t", colon + 1) == std::string::npos && line != "Expect:") {
                line = line.substr(0, colon) + ";";
            }
            // Appending returns the head of the list, which is a new one only for the first line.
            curl_slist* head = curl_slist_append(headerList.get(), line.c_str());
            if (!head) {
                return false;
            }
            if (!headerList) {
                headerList.reset(head);
            }
        }

        body.assign(bodyText);
        bool ok = curl_easy_setopt(handle, CURLOPT_URL, url.c_str()) == CURLE_OK;
        ok = ok && curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK;
        std::string redirectSchemes(scheme);
        if (!secure && hasFlag(flags, RequestFlag::IgnoreRedirectToHttps)) {
            redirectSchemes += ",https";
        }
        ok = ok && curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, redirectSchemes.c_str()) == CURLE_OK;
        const bool follow = !hasFlag(flags, RequestFlag::NoAutoRedirect);
        curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, follow ? 1L : 0L);
        curl_easy_setopt(handle, CURLOPT_MAXREDIRS, maxRedirects);
        curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, receiveBufferBytes);
        curl_easy_setopt(handle, CURLOPT_PATH_AS_IS, 1L);
        curl_easy_setopt(
            handle, CURLOPT_HTTP_VERSION,
            static_cast<long>(version == "HTTP/1.0" ? CURL_HTTP_VERSION_1_0 : CURL_HTTP_VERSION_1_1));
        curl_easy_setopt(handle, CURLOPT_HTTP_CONTENT_DECODING, 0L);
        curl_easy_setopt(handle, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
        curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, connectTimeoutSeconds);
        const TransferLimits& limits = endpoint.limits;
        curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.total.count()));
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, limits.minimumBytesPerSecond);
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.slowWindow.count()));
        curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!endpoint.agent.empty()) {
            ok = ok && curl_easy_setopt(handle, CURLOPT_USERAGENT, endpoint.agent.c_str()) == CURLE_OK;
        }
        const NetworkOptions options = networkOptions();
        if (endpoint.access != ProxyAccess::Preconfigured || !options.proxy.empty()) {
            proxy = endpoint.access == ProxyAccess::Named    ? namedProxyFor(endpoint.proxyList, scheme)
                    : endpoint.access == ProxyAccess::Direct ? ""
                                                             : options.proxy;
            ok = ok && curl_easy_setopt(handle, CURLOPT_PROXY, proxy.c_str()) == CURLE_OK;
            // An explicit proxy is used for every host, whatever no_proxy says.
            ok = ok && curl_easy_setopt(handle, CURLOPT_NOPROXY, "") == CURLE_OK;
        }
        // Credentials in the proxy address answer whichever scheme the proxy asks for with its 407.
        curl_easy_setopt(handle, CURLOPT_PROXYAUTH, CURLAUTH_ANY);
        if (!options.caFile.empty()) {
            // The file takes the place of the system's store: libcurl would still look in its compiled-in
            // folder of authorities (/etc/ssl/certs) besides the file unless told not to.
            ok = ok && curl_easy_setopt(handle, CURLOPT_CAINFO, options.caFile.c_str()) == CURLE_OK &&
                 curl_easy_setopt(handle, CURLOPT_CAPATH, nullptr) == CURLE_OK;
        }
        if (!hasFlag(flags, RequestFlag::NoCookies)) {
            CURLSH* store = processCookieStore();
            // An empty file name switches the cookie engine on without reading any file.
            ok = ok && store && curl_easy_setopt(handle, CURLOPT_SHARE, store) == CURLE_OK &&
                 curl_easy_setopt(handle, CURLOPT_COOKIEFILE, "") == CURLE_OK;
        }
        curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headerList.get());
        curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &InternetTransfer::onHeader);
        curl_easy_setopt(handle, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &InternetTransfer::onBody);
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, this);

        const auto bodySize = static_cast<curl_off_t>(body.size());
        if (verb == "POST") {
            curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, bodySize);
            curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.data());
        } else if (verb == "GET" && body.empty()) {
            curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
        } else if (verb == "HEAD" && body.empty()) {
            curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
        } else {
            // Any other verb, and GET with a body (page requests with method 2). A custom
            // verb stays the same across redirects.
            curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, verb.c_str());
            if (!body.empty()) {
                curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, bodySize);
                curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.data());
            }
        }
        return ok;
    }

    bool start(std::string_view headerText, std::string_view bodyText) {
        if (sent) {
            return false;
        }
        sent = true;
        if (url.empty()) {
            finish(CURLE_URL_MALFORMAT);
            return false;
        }
        if (!configure(headerText, bodyText) || curl_multi_add_handle(multi.get(), easy.get()) != CURLM_OK) {
            finish(CURLE_FAILED_INIT);
            return false;
        }
        attached = true;
        // Wait for the final response head: the first body byte comes after it, and a transfer that
        // ends has had its last head already.
        while (!done && !bodyStarted) {
            pump();
        }
        return result == CURLE_OK || lastHead.has_value();
    }

    InternetEndpoint endpoint;
    std::string verb;
    std::string version;
    RequestFlag flags;
    std::string url; // escaped and checked; empty when the connection's host is no host
    std::string body;
    std::string proxy;

    MultiHandle multi;
    EasyHandle easy;
    HeaderList headerList;
    bool attached = false;

    bool sent = false;
    bool done = false;
    CURLcode result = CURLE_OK;
    bool bodyStarted = false;
    bool paused = false;
    std::string pending;
    std::size_t pendingRead = 0;
    std::optional<std::string> headBeingRead;
    std::optional<std::string> lastHead;
};

namespace {

std::unique_ptr<InternetTransfer> newTransfer(const InternetEndpoint& endpoint, std::string_view verb,
                                              std::string_view version, RequestFlag flags) {
    auto transfer = std::make_unique<InternetTransfer>(endpoint, std::string(verb), flags);
    transfer->version = std::string(version);
    transfer->multi.reset(curl_multi_init());
    transfer->easy.reset(curl_easy_init());
    if (!transfer->multi || !transfer->easy) {
        return nullptr;
    }
    return transfer;
}

} // namespace

bool honoursCaFile() {
    return true;
}

std::optional<InternetSession> InternetSession::open(std::string_view agent, ProxyAccess access,
                                                     std::string_view proxyList) {
    if (!initialiseCurl()) {
        return std::nullopt;
    }
    auto endpoint = std::make_shared<InternetEndpoint>();
    endpoint->agent = text::Text(agent);
    endpoint->access = access;
    endpoint->proxyList = text::Text(proxyList);
    return InternetSession(std::move(endpoint));
}

InternetSession::InternetSession(std::shared_ptr<const InternetEndpoint> endpoint)
    : m_endpoint(std::move(endpoint)) {}

void InternetSession::setLimits(const TransferLimits& limits) {
    // Connections hold the endpoint they were opened with, so they keep the limits of their time.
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
    auto transfer = newTransfer(*m_endpoint, "GET", "HTTP/1.1", secure ? flags | RequestFlag::Secure : flags);
    if (!transfer) {
        return std::nullopt;
    }
    transfer->url = escapeUrlBytes(url);
    if (!isParsableUrl(transfer->url)) {
        return std::nullopt;
    }
    InternetRequest request(std::move(transfer));
    if (!request.send(headers, {})) {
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
    auto transfer = newTransfer(*m_endpoint, verb, version, flags);
    if (!transfer) {
        return std::nullopt;
    }
    // A host that libcurl cannot take fails the send, as a name that does not resolve would.
    const bool secure = hasFlag(flags, RequestFlag::Secure);
    if (const auto origin = originOf(secure ? "https" : "http", *m_endpoint)) {
        const std::string target = path.empty() ? std::string("/") : escapeUrlBytes(path);
        transfer->url = *origin + (target.front() == '/' ? "" : "/") + target;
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
    InternetTransfer* t = m_transfer.get();
    if (!t || !t->sent || (t->done && t->result != CURLE_OK && t->unread() == 0)) {
        return std::nullopt;
    }
    std::size_t count = 0;
    while (count < size) {
        if (t->unread() > 0) {
            const std::size_t take = std::min(size - count, t->unread());
            std::memcpy(buffer + count, t->pending.data() + t->pendingRead, take);
            t->pendingRead += take;
            count += take;
        } else if (t->done) {
            break;
        } else if (t->paused) {
            t->paused = false;
            // May hand over the held-back bytes at once, through onBody.
            curl_easy_pause(t->easy.get(), CURLPAUSE_CONT);
        } else {
            t->pump();
        }
    }
    // Bytes that arrived before a failure are delivered first; the failure shows on the next call.
    if (count == 0 && t->done && t->result != CURLE_OK) {
        return std::nullopt;
    }
    return count;
}

std::optional<text::Text> InternetRequest::rawHeaders() const {
    if (!m_transfer) {
        return std::nullopt;
    }
    return m_transfer->lastHead;
}

bool InternetRequest::timedOut() const {
    return m_transfer && m_transfer->done && m_transfer->result == CURLE_OPERATION_TIMEDOUT;
}

void InternetRequest::close() {
    m_transfer.reset();
}

} // namespace qiwu::os
