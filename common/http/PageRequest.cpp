#include "common/http/PageRequest.h"

#include "common/http/ContentDecoding.h"
#include "common/http/HttpText.h"
#include "common/os/InternetClient.h"

#include <array>

namespace qiwu::http {

namespace {

// The response head given back to a caller: at most this many bytes less one (room for a terminating
// zero on either system); a longer head is not given at all, and the caller sees this many spaces.
constexpr std::size_t headerBufferSize = 5000;
constexpr std::size_t readChunk = 1024;

// The body of the response, or nothing when it passed a limit. A read that fails in another way ends
// the body where it was cut off.
std::optional<text::Bytes> readBody(os::InternetRequest& request, const PageLimits& limits) {
    text::Bytes body;
    std::array<char, readChunk> chunk{};
    for (;;) {
        const std::optional<std::size_t> count = request.read(chunk.data(), chunk.size());
        if (!count) {
            return request.timedOut() ? std::nullopt : std::optional<text::Bytes>(std::move(body));
        }
        if (*count == 0) {
            return body;
        }
        if (body.size() + *count > limits.maxBodyBytes) {
            return std::nullopt;
        }
        body.append(chunk.data(), *count);
    }
}

text::Bytes requestPageOrThrow(std::string_view url, int method, std::string_view postText,
                               std::optional<text::Text>* cookies, text::Text* returnedCookies,
                               text::Text* headers, text::Text* location, Redirects redirects,
                               text::Bytes* postBytes, std::optional<std::string_view> proxy,
                               text::Text* responseHeaders, const PageLimits& limits) {
    const std::string_view verb = method == 1 ? "POST" : "GET";
    const text::Text callerHeaders = headers ? *headers : text::Text();
    const text::Text agent = chooseUserAgent(callerHeaders);
    const bool cookiesSupplied = cookies && cookies->has_value();

    std::optional<os::InternetSession> session =
        proxy ? os::InternetSession::open(agent, os::ProxyAccess::Named, "http=" + text::Text(*proxy))
              : os::InternetSession::open(agent, os::ProxyAccess::Preconfigured);
    if (!session) {
        return {};
    }
    os::TransferLimits transferLimits;
    transferLimits.total = limits.deadline;
    session->setLimits(transferLimits);
    std::optional<os::InternetConnection> connection =
        session->connect(urlHost(url, Port::Drop), urlPort(url));
    if (!connection) {
        return {};
    }
    os::RequestFlag flags = os::RequestFlag::Reload | os::RequestFlag::NeedFile;
    if (cookiesSupplied) {
        flags = flags | os::RequestFlag::NoCookies;
    }
    if (redirects == Redirects::Return) {
        flags = flags | os::RequestFlag::NoAutoRedirect;
    }
    flags = flags | (text::left(text::lower(url), 5) == "https" ? os::RequestFlag::Secure
                                                                : os::RequestFlag::IgnoreRedirectToHttps);
    std::optional<os::InternetRequest> request =
        connection->openRequest(verb, urlPath(url), "HTTP/1.1", flags);
    if (!request) {
        return {};
    }

    const text::Text sentHeaders =
        composeRequestHeaders(callerHeaders, url, cookiesSupplied ? **cookies : "");
    if (headers) {
        *headers = sentHeaders;
    }
    // What the send returns does not matter: a failed send shows as an empty body and no header block.
    if (method == 0) {
        request->send(sentHeaders, {});
    } else {
        text::Bytes ownBody;
        text::Bytes& body = postBytes ? *postBytes : ownBody;
        if (body.empty()) {
            body = text::Bytes(postText);
        }
        request->send(sentHeaders, body);
    }

    std::optional<text::Bytes> body = readBody(*request, limits);
    text::Text rawHeaders(headerBufferSize, ' ');
    const std::optional<text::Text> head = request->rawHeaders();
    if (head && head->size() < headerBufferSize) {
        rawHeaders = *head;
    }
    if (body && head) {
        body = decodeContent(std::move(*body), *head, limits.maxBodyBytes);
    }
    request->close();
    connection->close();
    session->close();

    text::Text newLocation = location ? *location : text::Text();
    text::Text setCookies = scanResponseHeaders(rawHeaders, newLocation);
    if (cookiesSupplied) {
        mergeCookies(**cookies, setCookies);
    }
    if (newLocation.empty()) {
        newLocation = rawHeaders;
    }
    if (returnedCookies) {
        *returnedCookies = std::move(setCookies);
    }
    if (location) {
        *location = std::move(newLocation);
    }
    if (responseHeaders) {
        *responseHeaders = std::move(rawHeaders);
    }
    return body.value_or(text::Bytes());
}

} // namespace

text::Bytes requestPage(std::string_view url, int method, std::string_view postText,
                        std::optional<text::Text>* cookies, text::Text* returnedCookies, text::Text* headers,
                        text::Text* location, Redirects redirects, text::Bytes* postBytes,
                        std::optional<std::string_view> proxy, text::Text* responseHeaders,
                        const PageLimits& limits) {
    try {
        return requestPageOrThrow(url, method, postText, cookies, returnedCookies, headers, location,
                                  redirects, postBytes, proxy, responseHeaders, limits);
    } catch (...) {
        // Mostly an allocation the system refused, but anything thrown counts: the caller runs on a
        // worker thread that nothing may escape.
        return {};
    }
}

} // namespace qiwu::http
