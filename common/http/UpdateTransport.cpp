/*
 * Sends page requests and downloads to the HTTP functions, with one byte cap on both ways of
 * downloading, whole or streamed.
 */
#include "common/http/UpdateTransport.h"

#include "common/http/PageRequest.h"

namespace qiwu::http {

text::Bytes HttpUpdateTransport::fetchPage(std::string_view url) {
    return requestPage(url);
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
