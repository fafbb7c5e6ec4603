// The network as the update run and the launcher's fetch of the updater see it: one page request for
// the manifest and one download per file. Both take it as a collaborator so that a test can hand in
// its own answers.
#pragma once

#include "common/http/RangedDownload.h"
#include "common/http/StreamedDownload.h"
#include "common/text/TextOps.h"

#include <cstdint>

namespace qiwu::http {

class UpdateTransport {
public:
    virtual ~UpdateTransport() = default;
    // The body of a plain GET of url; empty on failure. Tells the user nothing. Never throws.
    virtual text::Bytes fetchPage(std::string_view url) = 0;
    // The whole content of url, fetched from offset 0 with progress reports; empty on failure, after
    // telling the user through services.notify when the address could not be opened. Never throws.
    virtual text::Bytes download(std::string_view url, const ProgressCallback& onProgress,
                                 const DownloadServices& services) = 0;
    // The content of url into sink, from startOffset when the server sends that range (see
    // streamDownload). Unless overridden, download's content is handed over whole, from offset 0, and
    // an empty content counts as a failure, since download cannot tell the two apart.
    virtual StreamResult stream(std::string_view url, ContentSink& sink, std::uint64_t startOffset,
                                const ProgressCallback& onProgress, const DownloadServices& services);
};

// The real network, through the HTTP client, with its limits: a manifest is small and comes within a
// minute; a download may bring at most maxDownloadBytes and fails when it crawls.
class HttpUpdateTransport final : public UpdateTransport {
public:
    explicit HttpUpdateTransport(std::uint64_t maxDownloadBytes) : m_maxDownloadBytes(maxDownloadBytes) {}
    text::Bytes fetchPage(std::string_view url) override;
    text::Bytes download(std::string_view url, const ProgressCallback& onProgress,
                         const DownloadServices& services) override;
    StreamResult stream(std::string_view url, ContentSink& sink, std::uint64_t startOffset,
                        const ProgressCallback& onProgress, const DownloadServices& services) override;

private:
    DownloadLimits limits() const;
    std::uint64_t m_maxDownloadBytes;
};

} // namespace qiwu::http
