#include "common/http/StreamedDownload.h"

#include "common/http/DownloadTransfer.h"

#include <string>

namespace qiwu::http {

namespace {

constexpr std::string_view requestHeaderBlock =
    "Accept: */*\r\nAccept-Language: zh-cn\r\nAccept-Encoding: identity\r\n"
    "User-Agent: Mozilla/4.0(compatible; MSIE 6.0; Windows NT 5.0; MyIE2; .NET CLR 1.1.4322)";
// Large pieces: each one is a write to the sink, and on a fast line small ones cost more than the
// transfer.
constexpr std::size_t pieceBytes = std::size_t{64} * 1024;
constexpr int partialContent = 206;

// Pieces handed on to the sink from one buffer.
class SunkBody final : public BodyTarget {
public:
    explicit SunkBody(ContentSink& sink) : m_sink(sink) {}
    char* room(std::size_t bytes) override {
        m_buffer.resize(bytes);
        return m_buffer.data();
    }
    bool take(std::size_t count) override {
        if (count == 0) {
            return true;
        }
        if (!m_sink.write(std::string_view(m_buffer.data(), count))) {
            refused = true;
            return false;
        }
        received += count;
        return true;
    }

    bool refused = false;
    std::uint64_t received = 0;

private:
    ContentSink& m_sink;
    std::string m_buffer;
};

// The first byte of a 206 answer's "Content-Range: bytes FIRST-LAST/TOTAL"; nothing without one.
std::optional<std::uint64_t> rangeStart(std::string_view head) {
    const std::optional<text::Text> value = headerValue(head, "content-range:");
    if (!value) {
        return std::nullopt;
    }
    const std::size_t bytes = value->find("bytes ");
    if (bytes == std::string::npos) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(text::toInteger(value->substr(bytes + 6)));
}

StreamResult streamOrThrow(std::string_view url, ContentSink& sink, const ProgressCallback& onProgress,
                           std::uint64_t startOffset, const DownloadServices& services,
                           const DownloadLimits& limits) {
    text::Text headerText(requestHeaderBlock);
    if (startOffset > 0) {
        headerText += "\r\nRange:bytes=" + std::to_string(startOffset) + "-";
    }
    int answered = 0;
    std::optional<OpenedDownload> download = openDownload(url, headerText, services, limits, &answered);
    if (!download) {
        const bool refused = startOffset > 0 && (answered < 200 || answered > 299) && answered != 0;
        return {refused ? StreamOutcome::RangeRefused : StreamOutcome::NotOpened};
    }
    // A coding the request did not ask for cannot be undone piece by piece, nor resumed by offset.
    const std::optional<text::Text> coding = headerValue(download->head, "content-encoding:");
    if (coding && text::lower(text::trim(*coding)) != "identity") {
        return {StreamOutcome::Failed};
    }
    std::uint64_t offset = 0;
    DownloadLimits bodyLimits = limits;
    if (download->status == partialContent) {
        if (startOffset == 0 || rangeStart(download->head) != startOffset) {
            return {StreamOutcome::RangeRefused};
        }
        offset = startOffset;
        bodyLimits.takenBefore = offset;
    }
    if (!sink.begin(offset)) {
        return {StreamOutcome::SinkFailed, offset};
    }
    SunkBody body(sink);
    const bool read = readBody(*download, body, pieceBytes, onProgress, 0, services, bodyLimits);
    if (!read) {
        return {body.refused ? StreamOutcome::SinkFailed : StreamOutcome::Failed, offset, body.received};
    }
    return {StreamOutcome::Done, offset, body.received};
}

} // namespace

StreamResult streamDownload(std::string_view url, ContentSink& sink, const ProgressCallback& onProgress,
                            std::uint64_t startOffset, const DownloadServices& services,
                            const DownloadLimits& limits) {
    try {
        return streamOrThrow(url, sink, onProgress, startOffset, services, limits);
    } catch (...) {
        // The caller runs on a worker thread that nothing may escape.
        return {StreamOutcome::Failed};
    }
}

} // namespace qiwu::http
