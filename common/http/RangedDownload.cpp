#include "common/http/RangedDownload.h"

#include "common/http/ContentDecoding.h"
#include "common/http/DownloadTransfer.h"

#include <limits>
#include <new>
#include <string>

namespace qiwu::http {

namespace {

constexpr std::size_t readChunk = 1024;

// The whole content in memory; each piece is read straight onto its end rather than copied there.
class CollectedBody final : public BodyTarget {
public:
    char* room(std::size_t bytes) override {
        m_used = content.size();
        content.resize(m_used + bytes);
        return content.data() + m_used;
    }
    bool take(std::size_t count) override {
        content.resize(m_used + count);
        return true;
    }

    text::Bytes content;

private:
    std::size_t m_used = 0;
};

text::Bytes rangedDownloadOrThrow(std::string_view url, const ProgressCallback& onProgress,
                                  std::optional<std::int64_t> startOffset, const DownloadServices& services,
                                  const DownloadLimits& limits) {
    std::optional<OpenedDownload> download =
        openDownload(url, downloadHeaderText(startOffset), services, limits);
    if (!download) {
        return {};
    }
    CollectedBody body;
    if (download->announced > 0 && download->announced <= std::numeric_limits<std::int32_t>::max()) {
        // Growing a large content by doubling copies it over and over. One piece more, as the read
        // that finds the end still needs room. The length comes from the server, so a reservation
        // the system cannot grant only means growing as it comes.
        try {
            body.content.reserve(static_cast<std::size_t>(download->announced) + readChunk);
        } catch (const std::bad_alloc&) {
        }
    }
    // What arrived before a failure is of no use: a partial file must not be written.
    if (!readBody(*download, body, readChunk, onProgress, startOffset.value_or(0), services, limits)) {
        return {};
    }
    return decodeContent(std::move(body.content), download->head, limits.maxBytes).value_or(text::Bytes());
}

} // namespace

text::Bytes rangedDownload(std::string_view url, const ProgressCallback& onProgress,
                           std::optional<std::int64_t> startOffset, const DownloadServices& services,
                           const DownloadLimits& limits) {
    try {
        return rangedDownloadOrThrow(url, onProgress, startOffset, services, limits);
    } catch (...) {
        // Mostly an allocation the system refused, but anything thrown counts: the caller runs on a
        // worker thread that nothing may escape.
        return {};
    }
}

} // namespace qiwu::http
