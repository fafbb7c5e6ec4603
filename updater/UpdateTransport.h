// The network as the update run sees it: one page request for the manifest and one download per
// file. The run takes it as a collaborator so that a test can hand in its own answers.
#pragma once

#include "common/http/RangedDownload.h"
#include "common/text/TextOps.h"

namespace qiwu::updater {

class UpdateTransport {
public:
    virtual ~UpdateTransport() = default;
    // The body of a plain GET of url; empty on failure. Tells the user nothing.
    virtual text::Bytes fetchPage(std::string_view url) = 0;
    // The whole content of url, fetched from offset 0 with progress reports; empty on failure, after
    // telling the user through services.notify.
    virtual text::Bytes download(std::string_view url, const http::ProgressCallback& onProgress,
                                 const http::DownloadServices& services) = 0;
};

// The real network, through the HTTP client.
class HttpUpdateTransport final : public UpdateTransport {
public:
    text::Bytes fetchPage(std::string_view url) override;
    text::Bytes download(std::string_view url, const http::ProgressCallback& onProgress,
                         const http::DownloadServices& services) override;
};

} // namespace qiwu::updater
