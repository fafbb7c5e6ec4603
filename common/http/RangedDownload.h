// Downloading the content of a URL from a start offset over one connection, with progress reports:
// how the updater and the bootstrap fetch the files that the update manifests name.
#pragma once

#include "common/http/DownloadProgress.h"
#include "common/text/TextOps.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace qiwu::http {

// What a download needs from the program around it; each part may be left empty.
struct DownloadServices {
    // Tells the user of a failure and returns once the user has seen it: a GUI program shows a modal
    // box and the download waits until it is closed. The text is GBK. Left empty, the message goes to
    // standard error.
    std::function<void(const text::Text& message)> notify;
    // The system's millisecond tick count. Left empty, a monotonic clock.
    std::function<std::uint32_t()> tickCount;
};

// What one download may cost.
struct DownloadLimits {
    // The content, counted as it comes over the wire and again after its content coding is undone.
    std::uint64_t maxBytes = std::uint64_t{4} * 1024 * 1024 * 1024;
    // Bytes of the same content that an earlier download took and this one goes on from: they count
    // against maxBytes too, so that a content is never taken whole past the limit piece by piece.
    std::uint64_t takenBefore = 0;
    // The download fails once its average rate has stayed below minimumBytesPerSecond for slowWindow.
    long minimumBytesPerSecond = 1024;
    std::chrono::seconds slowWindow{60};
};

// Fetches url ("http://" or "https://") and returns the content, empty on failure. With a start
// offset (0 included) the request asks for the bytes from there to the end ("Range:bytes=N-");
// without one it asks for no range and the offset counts as 0. Past offset 0 it asks for no content
// coding (see downloadHeaderText). The content is read in pieces of at
// most 1024 bytes; onProgress hears of them at most 30 times a second (see ProgressThrottle) and always
// of the last that came. The user is told what failed and what to do (DownloadMessages.h) when no
// session can be opened, when the URL cannot be opened, or when its final response has a status other
// than 2xx (an error page is no content); a transfer that fails part-way, or passes one of
// the limits, returns empty content and tells nothing. A content sent with a gzip or deflate coding
// comes back decoded; more than one coding fails the download; the progress values count the bytes
// as they came. Never throws: a failed allocation is a failed download.
text::Bytes rangedDownload(std::string_view url, const ProgressCallback& onProgress = {},
                           std::optional<std::int64_t> startOffset = std::nullopt,
                           const DownloadServices& services = {}, const DownloadLimits& limits = {});

} // namespace qiwu::http
