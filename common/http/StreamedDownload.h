// Downloading the content of a URL into a sink piece by piece, never holding it whole: how large
// files are fetched to disk, and how a download cut off part-way goes on from where it stopped.
#pragma once

#include "common/http/RangedDownload.h"

#include <cstdint>

namespace qiwu::http {

// Where a streamed download puts the content as it comes.
class ContentSink {
public:
    virtual ~ContentSink() = default;
    // Called once before the first piece with the offset at which the pieces go: the start offset
    // asked for when the server sent that range (206), 0 when it sent the whole content (200). False
    // stops the download as failed.
    virtual bool begin(std::uint64_t offset) = 0;
    // False stops the download as failed.
    virtual bool write(std::string_view piece) = 0;
};

enum class StreamOutcome {
    Done,
    // No session, the URL could not be opened or answered a request for the whole content with an
    // error status; the user has been told, as by rangedDownload.
    NotOpened,
    // The transfer failed part-way, passed a limit or came in a content coding that does not decode.
    Failed,
    // The sink refused a piece.
    SinkFailed,
    // The server answered the request for the bytes from the start offset with other bytes (another
    // range, a coded range) or with a status other than 2xx (told as for NotOpened): what
    // the caller holds of the content cannot be taken up from there, as the server sees it.
    RangeRefused,
};

struct StreamResult {
    StreamOutcome outcome = StreamOutcome::Failed;
    // Where the content began (see ContentSink::begin) and how many bytes of it came.
    std::uint64_t offset = 0;
    std::uint64_t received = 0;
};

// Fetches url ("http://" or "https://") into sink, asking for the bytes from the start offset
// ("Range:bytes=N-", from 0 as well); the server may answer with that range or with the whole
// content. A download from the start accepts a gzip or deflate coding and hands the sink the decoded
// content, which may hold at most limits.maxBytes; past the start it asks for no
// coding, as a range counts the bytes as stored. More than one coding, another coding, or a body
// that does not decode fails. Progress, messages and limits are those of rangedDownload; the progress
// values count the bytes as they came, from the offset the content began at. Never throws.
StreamResult streamDownload(std::string_view url, ContentSink& sink, const ProgressCallback& onProgress = {},
                            std::uint64_t startOffset = 0, const DownloadServices& services = {},
                            const DownloadLimits& limits = {});

} // namespace qiwu::http
