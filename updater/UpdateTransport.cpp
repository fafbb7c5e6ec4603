/*
 * Hands both kinds of request straight to the HTTP client and returns its answer unchanged; the
 * one thing added here is a byte limit on downloads.
 */
#include "updater/UpdateTransport.h"

#include "common/http/PageRequest.h"

namespace qiwu::updater {

text::Bytes HttpUpdateTransport::fetchPage(std::string_view url) {
    return http::requestPage(url);
}

text::Bytes HttpUpdateTransport::download(std::string_view url, const http::ProgressCallback& onProgress,
                                          const http::DownloadServices& services) {
    http::DownloadLimits limits;
    limits.maxBytes = m_maxDownloadBytes;
    return http::rangedDownload(url, onProgress, 0, services, limits);
}

} // namespace qiwu::updater
