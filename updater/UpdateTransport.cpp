#include "updater/UpdateTransport.h"

#include "common/http/PageRequest.h"

namespace qiwu::updater {

text::Bytes HttpUpdateTransport::fetchPage(std::string_view url) {
    return http::requestPage(url);
}

text::Bytes HttpUpdateTransport::download(std::string_view url, const http::ProgressCallback& onProgress,
                                          const http::DownloadServices& services) {
    return http::rangedDownload(url, onProgress, 0, services);
}

} // namespace qiwu::updater
