#include "common/http/StreamedDownload.h"

#include "common/http/ContentDecoding.h"
#include "common/http/DownloadTransfer.h"

#include <string>

namespace qiwu::http {

namespace {

// Large pieces: each one is a write to the sink, and on a fast line small ones cost more than the
// transfer.
constexpr std::size_t pieceBytes = std::size_t{64} * 1024;
constexpr int partialContent = 206;

// Pieces handed on to the sink from one buffer, their content coding undone.
class SunkBody final : public BodyTarget {
public:
    SunkBody(ContentSink& sink, StreamDecoder& decoder) : m_sink(sink), m_decoder(decoder) {}
    char* room(std::size_t bytes) override {
        m_buffer.resize(bytes);
        return m_buffer.data();
    }
    bool take(std::size_t count) override {
        if (count == 0) {
            return true;
        }
        return m_decoder.feed(std::string_view(m_buffer.data(), count), [this](std::string_view content) {
            if (!m_sink.write(content)) {
                refused = true;
                return false;
            }
            received += content.size();
            return true;
        });
    }

    bool refused = false;
    std::uint64_t received = 0;

private:
    ContentSink& m_sink;
    StreamDecoder& m_decoder;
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
    int answered = 0;
    std::optional<OpenedDownload> download = openDownload(
        url, downloadHeaderText(static_cast<std::int64_t>(startOffset)), services, limits, &answered);
    if (!download) {
        const bool refused = startOffset > 0 && (answered < 200 || answered > 299) && answered != 0;
        return {refused ? StreamOutcome::RangeRefused : StreamOutcome::NotOpened};
    }
    StreamDecoder decoder(download->head, limits.maxBytes);
    if (!decoder.accepted()) {
        return {StreamOutcome::Failed};
    }
    std::uint64_t offset = 0;
    DownloadLimits bodyLimits = limits;
    if (download->status == partialContent) {
        // The range from 0 that every fresh download asks for is the whole content. Past 0 the range
        // counts stored bytes, so a coded one cannot be joined to the part the caller holds.
        if (rangeStart(download->head) != startOffset || (startOffset > 0 && decoder.coded())) {
            return {StreamOutcome::RangeRefused};
        }
        offset = startOffset;
        bodyLimits.takenBefore = offset;
    }
    if (!sink.begin(offset)) {
        return {StreamOutcome::SinkFailed, offset};
    }
    SunkBody body(sink, decoder);
    const bool read = readBody(*download, body, pieceBytes, onProgress, 0, services, bodyLimits);
    if (!read || !decoder.complete()) {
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
