#include "common/http/RangedDownload.h"

#include "common/http/ContentDecoding.h"
#include "common/http/DownloadMessages.h"
#include "common/os/InternetClient.h"

#include <chrono>
#include <new>
#include <string>

namespace qiwu::http {

namespace {

constexpr std::string_view requestHeaderBlock =
    "Accept: */*\r\nAccept-Language: zh-cn\r\nAccept-Encoding: gzip, deflate\r\n"
    "User-Agent: Mozilla/4.0(compatible; MSIE 6.0; Windows NT 5.0; MyIE2; .NET CLR 1.1.4322)";
constexpr std::size_t readChunk = 1024;
constexpr std::int32_t elapsedWhenNoTickPassed = 10;

std::uint32_t monotonicTickCount() {
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

// The value after the first header line of the head that starts with name (lower case, colon
// included), compared without regard to case.
std::optional<text::Text> headerValue(const std::optional<text::Text>& head, std::string_view name) {
    if (!head) {
        return std::nullopt;
    }
    for (const text::Text& line : text::split(*head, "\r\n")) {
        if (text::lower(text::left(line, static_cast<int>(name.size()))) == name) {
            return line.substr(name.size());
        }
    }
    return std::nullopt;
}

// The Content-Length of the response; 0 without one.
std::int64_t contentLengthOf(const std::optional<text::Text>& head) {
    const std::optional<text::Text> value = headerValue(head, "content-length:");
    return value ? text::toInteger(*value) : 0;
}

// The status code of the final response head ("HTTP/1.1 404 Not Found"); 0 when there is none.
int statusOf(const std::optional<text::Text>& head) {
    if (!head) {
        return 0;
    }
    const std::size_t space = head->find(' ');
    return space == std::string::npos ? 0 : static_cast<int>(text::toInteger(head->substr(space + 1, 3)));
}

text::Bytes rangedDownloadOrThrow(std::string_view url, const ProgressCallback& onProgress,
                                  std::optional<std::int64_t> startOffset, const DownloadServices& services,
                                  const DownloadLimits& limits) {
    const std::function<void(const text::Text&)>& notify =
        services.notify ? services.notify : std::function<void(const text::Text&)>(writeToStandardError);
    const std::function<std::uint32_t()>& tickCount =
        services.tickCount ? services.tickCount : std::function<std::uint32_t()>(monotonicTickCount);

    // Both proxy choices of the Windows client (with or without automatic detection) mean the
    // system's configured proxy here.
    const text::Text agent = "Agent" + std::to_string(tickCount());
    std::optional<os::InternetSession> session =
        os::InternetSession::open(agent, os::ProxyAccess::Preconfigured);
    if (!session) {
        notify(connectionErrorMessage(url));
        return {};
    }
    os::TransferLimits transferLimits;
    transferLimits.minimumBytesPerSecond = limits.minimumBytesPerSecond;
    transferLimits.slowWindow = limits.slowWindow;
    session->setLimits(transferLimits);
    text::Text headerText(requestHeaderBlock);
    if (startOffset) {
        headerText += "\r\nRange:bytes=" + std::to_string(*startOffset) + "-";
    }
    std::optional<os::InternetRequest> request = session->openUrl(
        url, headerText,
        os::RequestFlag::Reload | os::RequestFlag::NoCacheWrite | os::RequestFlag::PragmaNoCache);
    if (!request) {
        notify(unreachableMessage(url));
        return {};
    }
    const std::optional<text::Text> head = request->rawHeaders();
    const int status = statusOf(head);
    if (status < 200 || status > 299) {
        notify(unservedFileMessage(url, status));
        return {};
    }
    // A content announced larger than allowed is not waited for.
    const std::int64_t announced = contentLengthOf(head);
    if (announced > 0 && static_cast<std::uint64_t>(announced) > limits.maxBytes) {
        return {};
    }
    // Progress takes the length as the Windows client reports it, a 32-bit number.
    const auto contentLength = static_cast<std::int32_t>(static_cast<std::uint32_t>(announced));
    const std::int64_t offset = startOffset.value_or(0);

    const std::uint32_t start = tickCount();
    ProgressThrottle progress(onProgress);
    std::uint64_t total = 0;
    text::Bytes content;
    if (contentLength > 0) {
        // Growing a large content by doubling copies it over and over. One piece more, as the read
        // that finds the end still needs room. The length comes from the server, so a reservation
        // the system cannot grant only means growing as it comes.
        try {
            content.reserve(static_cast<std::size_t>(contentLength) + readChunk);
        } catch (const std::bad_alloc&) {
        }
    }
    for (;;) {
        // Each piece is read straight onto the end of the content rather than copied there.
        const std::size_t used = content.size();
        content.resize(used + readChunk);
        const std::optional<std::size_t> count = request->read(content.data() + used, readChunk);
        if (!count) {
            // What arrived before the failure is of no use: a partial file must not be written. The bar
            // still shows how far it came.
            progress.finish();
            return {};
        }
        content.resize(used + *count);
        if (*count == 0) {
            break;
        }
        total += *count;
        if (total > limits.maxBytes) {
            progress.finish();
            return {};
        }
        // Unsigned arithmetic, so a tick count that wraps round still gives the time passed.
        const std::uint32_t elapsed = tickCount() - start;
        progress.report(contentLength, static_cast<std::int32_t>(static_cast<std::uint32_t>(total)),
                        elapsed == 0 ? elapsedWhenNoTickPassed : static_cast<std::int32_t>(elapsed),
                        static_cast<std::int32_t>(static_cast<std::int64_t>(total) - offset));
    }
    progress.finish();
    return decodeContent(std::move(content), *head, limits.maxBytes).value_or(text::Bytes());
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
