// What every download of the HTTP client shares, whether it collects the content or streams it on:
// one request, its final status checked, the body read in pieces with progress reports and limits.
#pragma once

#include "common/http/RangedDownload.h"
#include "common/os/InternetClient.h"

#include <cstdint>
#include <optional>

namespace qiwu::http {

// An open download whose final response is a success.
struct OpenedDownload {
    text::Text url;
    os::InternetRequest request;
    text::Text head;            // the raw header block of the final response
    int status = 0;             // 200 to 299
    std::int64_t announced = 0; // the Content-Length, 0 without one
};

// The request header lines of a file download: the fixed block of Accept, Accept-Language,
// Accept-Encoding and User-Agent lines, and with a start offset (0 included) "Range:bytes=N-". Past
// offset 0 the Accept-Encoding line asks for "identity" instead of "gzip, deflate".
text::Text downloadHeaderText(std::optional<std::int64_t> startOffset);

// Opens url ("http://" or "https://") with the header lines. Tells the user through services (see
// DownloadMessages.h) when no session can be opened, the URL cannot be opened or answers with a status
// other than 2xx, or the announced length passes limits.maxBytes. When answered is given, it is set to
// the status of the final response, also of one that is no success; 0 when none came.
std::optional<OpenedDownload> openDownload(std::string_view url, std::string_view headerText,
                                           const DownloadServices& services, const DownloadLimits& limits,
                                           int* answered = nullptr);

// Where the body goes: room for the next piece, then the count that came into it.
class BodyTarget {
public:
    virtual ~BodyTarget() = default;
    virtual char* room(std::size_t bytes) = 0;
    // False stops the download as failed.
    virtual bool take(std::size_t count) = 0;
};

// Reads the whole body in pieces of at most pieceBytes into target, telling onProgress (throttled) of
// each with startOffset taken from the received count. False when the transfer fails, passes
// limits.maxBytes (the user is told) or the target refuses a piece.
bool readBody(OpenedDownload& download, BodyTarget& target, std::size_t pieceBytes,
              const ProgressCallback& onProgress, std::int64_t startOffset, const DownloadServices& services,
              const DownloadLimits& limits);

// The status code of the final response head ("HTTP/1.1 404 Not Found"); 0 when there is none.
int statusOf(std::string_view head);

// The value after the first header line of head that starts with name (lower case, colon included),
// compared without regard to case.
std::optional<text::Text> headerValue(std::string_view head, std::string_view name);

} // namespace qiwu::http
