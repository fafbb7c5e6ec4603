#include "common/http/UpdateTransport.h"

#include "common/http/DownloadTransfer.h"
#include "common/http/PageRequest.h"

#include <algorithm>

namespace qiwu::http {

namespace {

// A validator goes back to the server as it came, unless it could change what the request line says:
// the kept copy is a file any program of the user may have written.
bool isSendableValidator(std::string_view value) {
    return std::all_of(value.begin(), value.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

text::Text trimmedHeaderValue(std::string_view head, std::string_view name) {
    const text::Text value = headerValue(head, name).value_or(text::Text());
    const std::size_t start = value.find_first_not_of(' ');
    return start == text::Text::npos ? text::Text()
                                     : value.substr(start, value.find_last_not_of(' ') - start + 1);
}

} // namespace

text::Bytes HttpUpdateTransport::fetchPage(std::string_view url) {
    PageLimits pageLimits;
    pageLimits.deadline = m_manifestDeadline;
    return requestPage(url, 0, {}, nullptr, nullptr, nullptr, nullptr, Redirects::Follow, nullptr,
                       std::nullopt, nullptr, pageLimits);
}

ConditionalPage UpdateTransport::fetchPageIfChanged(std::string_view url, const PageValidators& /*kept*/) {
    text::Bytes body = fetchPage(url);
    const int status = body.empty() ? 0 : 200;
    return {false, std::move(body), {}, status};
}

MirroredPage
fetchFromMirrors(UpdateTransport& transport, const std::vector<text::Text>& hosts,
                 const std::function<text::Text(const text::Text& host)>& addressOn,
                 const PageValidators& kept,
                 const std::function<void(const text::Text& address, int status)>& onPassedOver) {
    for (const text::Text& host : hosts) {
        const text::Text address = addressOn(host);
        ConditionalPage page = transport.fetchPageIfChanged(address, kept);
        const bool answered =
            page.notModified || (page.status > 0 && page.status < 500 && !page.body.empty());
        if (answered) {
            return {std::move(page), host};
        }
        if (onPassedOver) {
            onPassedOver(address, page.status);
        }
    }
    return {};
}

StreamResult
streamFromMirrors(const std::vector<text::Text>& addresses,
                  const std::function<StreamResult(const text::Text& address, bool last)>& streamOne,
                  const std::function<void(const text::Text& address)>& onPassedOver) {
    StreamResult result;
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        const bool last = i + 1 == addresses.size();
        result = streamOne(addresses[i], last);
        if (result.outcome != StreamOutcome::NotOpened || last) {
            break;
        }
        if (onPassedOver) {
            onPassedOver(addresses[i]);
        }
    }
    return result;
}

ConditionalPage HttpUpdateTransport::fetchPageIfChanged(std::string_view url, const PageValidators& kept) {
    text::Text conditions;
    if (!kept.etag.empty() && isSendableValidator(kept.etag)) {
        conditions += "If-None-Match: " + kept.etag + "\r\n";
    }
    if (!kept.lastModified.empty() && isSendableValidator(kept.lastModified)) {
        conditions += "If-Modified-Since: " + kept.lastModified + "\r\n";
    }
    text::Text responseHead;
    ConditionalPage page;
    PageLimits pageLimits;
    pageLimits.deadline = m_manifestDeadline;
    page.body = requestPage(url, 0, {}, nullptr, nullptr, &conditions, nullptr, Redirects::Follow, nullptr,
                            std::nullopt, &responseHead, pageLimits);
    const int status = statusOf(responseHead);
    page.status = status;
    if (status == 304 && !conditions.empty()) {
        return {true, {}, kept, status};
    }
    if (status >= 200 && status <= 299) {
        page.validators = {trimmedHeaderValue(responseHead, "etag:"),
                           trimmedHeaderValue(responseHead, "last-modified:")};
    }
    return page;
}

StreamResult UpdateTransport::stream(std::string_view url, ContentSink& sink, std::uint64_t /*startOffset*/,
                                     const ProgressCallback& onProgress, const DownloadServices& services) {
    const text::Bytes content = download(url, onProgress, services);
    if (content.empty()) {
        return {StreamOutcome::Failed};
    }
    // The content is whole, so the sink starts at 0 whatever offset was asked for; a refused begin
    // skips the write.
    if (!sink.begin(0) || !sink.write(content)) {
        return {StreamOutcome::SinkFailed};
    }
    return {StreamOutcome::Done, 0, content.size()};
}

DownloadLimits HttpUpdateTransport::limits() const {
    DownloadLimits limits;
    // The rate limit keeps its defaults, 1024 bytes a second over 60 seconds.
    limits.maxBytes = m_maxDownloadBytes;
    return limits;
}

text::Bytes HttpUpdateTransport::download(std::string_view url, const ProgressCallback& onProgress,
                                          const DownloadServices& services) {
    // A given 0 still counts as an offset: this request carries "Range:bytes=0-", while stream
    // sends no range at 0.
    return rangedDownload(url, onProgress, 0, services, limits());
}

StreamResult HttpUpdateTransport::stream(std::string_view url, ContentSink& sink, std::uint64_t startOffset,
                                         const ProgressCallback& onProgress,
                                         const DownloadServices& services) {
    return streamDownload(url, sink, onProgress, startOffset, services, limits());
}

} // namespace qiwu::http
