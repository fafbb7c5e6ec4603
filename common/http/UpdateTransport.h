// The network as the update run and the launcher's fetch of the updater see it: one page request for
// the manifest and one download per file. Both take it as a collaborator so that a test can hand in
// its own answers.
#pragma once

#include "common/http/RangedDownload.h"
#include "common/http/StreamedDownload.h"
#include "common/text/TextOps.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

namespace qiwu::http {

// What a server said of the version of a page it gave (its ETag and Last-Modified values), to ask on a
// later fetch whether the page changed since. Empty texts when it said nothing.
struct PageValidators {
    text::Text etag;
    text::Text lastModified;

    bool empty() const { return etag.empty() && lastModified.empty(); }
    bool operator==(const PageValidators&) const = default;
};

// A page fetched on the condition that it changed since a copy the caller keeps.
struct ConditionalPage {
    // The server answered "304 Not Modified": the kept copy is the page; body is empty.
    bool notModified = false;
    text::Bytes body;
    // Those of the body that came.
    PageValidators validators;
    // The status of the answer; 0 when none came (no connection, refused, the deadline passed).
    int status = 0;
};

class UpdateTransport {
public:
    virtual ~UpdateTransport() = default;
    // The body of a plain GET of url; empty on failure. Tells the user nothing. Never throws.
    virtual text::Bytes fetchPage(std::string_view url) = 0;
    // The GET of url asking with kept's validators (If-None-Match, If-Modified-Since) whether the page
    // changed since the copy they belong to; a plain GET when kept is empty. Unless overridden,
    // fetchPage's body: never "not modified". Tells the user nothing. Never throws.
    virtual ConditionalPage fetchPageIfChanged(std::string_view url, const PageValidators& kept);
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

// A page asked of an update server and, when it does not answer, of its mirrors in turn. hosts are in
// the order to ask them; addressOn gives the page's address on a host. A host that cannot be reached,
// answers with a server error (5xx), passes the deadline or sends an empty page passes the request on
// to the next, after onPassedOver (when given) has heard of it; any other answer, "404 Not Found"
// included, is the answer. A mirror is held to every check a server is: the caller judges the page
// whatever host gave it.
struct MirroredPage {
    ConditionalPage page;
    // The host that answered; empty when none did.
    text::Text host;
};
MirroredPage
fetchFromMirrors(UpdateTransport& transport, const std::vector<text::Text>& hosts,
                 const std::function<text::Text(const text::Text& host)>& addressOn,
                 const PageValidators& kept,
                 const std::function<void(const text::Text& address, int status)>& onPassedOver = {});

// A file streamed from the first of addresses (the same path on each mirror, in the order to ask them)
// that opens: an address that cannot be opened passes the file on to the next, after onPassedOver (when
// given) has heard of it; any other outcome, a cut-off download included, is the outcome. streamOne
// streams from one address and is told whether it is the last, the one try that should tell the user
// that it failed.
StreamResult
streamFromMirrors(const std::vector<text::Text>& addresses,
                  const std::function<StreamResult(const text::Text& address, bool last)>& streamOne,
                  const std::function<void(const text::Text& address)>& onPassedOver = {});

// The real network, through the HTTP client, with its limits: a manifest is small and comes within
// manifestDeadline; a download may bring at most maxDownloadBytes and fails when it crawls.
class HttpUpdateTransport final : public UpdateTransport {
public:
    explicit HttpUpdateTransport(std::uint64_t maxDownloadBytes,
                                 std::chrono::milliseconds manifestDeadline = std::chrono::seconds(60))
        : m_maxDownloadBytes(maxDownloadBytes), m_manifestDeadline(manifestDeadline) {}
    text::Bytes fetchPage(std::string_view url) override;
    ConditionalPage fetchPageIfChanged(std::string_view url, const PageValidators& kept) override;
    text::Bytes download(std::string_view url, const ProgressCallback& onProgress,
                         const DownloadServices& services) override;
    StreamResult stream(std::string_view url, ContentSink& sink, std::uint64_t startOffset,
                        const ProgressCallback& onProgress, const DownloadServices& services) override;

private:
    DownloadLimits limits() const;
    std::uint64_t m_maxDownloadBytes;
    std::chrono::milliseconds m_manifestDeadline;
};

} // namespace qiwu::http
