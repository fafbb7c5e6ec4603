#include "common/http/UpdateTransport.h"

#include "common/http/PageRequest.h"

namespace qiwu::http {

text::Bytes HttpUpdateTransport::fetchPage(std::string_view url) {
    return requestPage(url);
}

text::Bytes HttpUpdateTransport::download(std::string_view url, const ProgressCallback& onProgress,
                                          const DownloadServices& services) {
    DownloadLimits limits;
    limits.maxBytes = m_maxDownloadBytes;
    return rangedDownload(url, onProgress, 0, services, limits);
}

} // namespace qiwu::http
