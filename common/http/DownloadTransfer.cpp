#include "common/http/DownloadTransfer.h"

#include "common/http/DownloadMessages.h"

#include <chrono>
#include <string>

namespace qiwu::http {

namespace {

// Reported in place of 0, so a callback that divides bytes by the time does not divide by zero.
constexpr std::int32_t elapsedWhenNoTickPassed = 10;

// Steady, so setting the system clock does not disturb elapsed times. Cut to 32 bits it wraps
// after about 49.7 days, which the unsigned subtraction in readBody allows for.
std::uint32_t monotonicTickCount() {
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

std::uint32_t tickCountOf(const DownloadServices& services) {
    return services.tickCount ? services.tickCount() : monotonicTickCount();
}

constexpr std::string_view acceptLines = "Accept: */*\r\nAccept-Language: zh-cn\r\nAccept-Encoding: ";
constexpr std::string_view agentLine =
    "\r\nUser-Agent: Mozilla/4.0(compatible; MSIE 6.0; Windows NT 5.0; MyIE2; .NET CLR 1.1.4322)";

void tell(const DownloadServices& services, const text::Text& message) {
    if (services.notify) {
        services.notify(message);
    } else {
        writeToStandardError(message);
    }
}

} // namespace

text::Text downloadHeaderText(std::optional<std::int64_t> startOffset) {
    // A range counts the bytes as stored, so a download that goes on from a part asks for them
    // uncoded; one from the start may take them coded, and is decoded as it comes.
    const bool resumed = startOffset && *startOffset > 0;
    text::Text headerText =
        text::Text(acceptLines) + (resumed ? "identity" : "gzip, deflate") + text::Text(agentLine);
    if (startOffset) {
        headerText += "\r\nRange:bytes=" + std::to_string(*startOffset) + "-";
    }
    return headerText;
}

// The status code of the final response head ("HTTP/1.1 404 Not Found"); 0 when there is none.
int statusOf(std::string_view head) {
    // In "HTTP/1.1 206 Partial Content" the first space is at 8, so the three characters from 9
    // give 206.
    const std::size_t space = head.find(' ');
    return space == std::string::npos ? 0 : static_cast<int>(text::toInteger(head.substr(space + 1, 3)));
}

std::optional<text::Text> headerValue(std::string_view head, std::string_view name) {
    for (const text::Text& line : text::split(head, "\r\n")) {
        // Only the line is lowered, so a name holding a capital would never match.
        if (text::lower(text::left(line, static_cast<int>(name.size()))) == name) {
            return line.substr(name.size());
        }
    }
    return std::nullopt;
}

std::optional<OpenedDownload> openDownload(std::string_view url, std::string_view headerText,
                                           const DownloadServices& services, const DownloadLimits& limits,
                                           int* answered) {
    // A download goes through the system's configured proxy: the seller's network is set up there.
    const text::Text agent = "Agent" + std::to_string(tickCountOf(services));
    std::optional<os::InternetSession> session =
        os::InternetSession::open(agent, os::ProxyAccess::Preconfigured);
    if (!session) {
        tell(services, connectionErrorMessage(url));
        return std::nullopt;
    }
    os::TransferLimits transferLimits;
    transferLimits.minimumBytesPerSecond = limits.minimumBytesPerSecond;
    transferLimits.slowWindow = limits.slowWindow;
    session->setLimits(transferLimits);
    std::optional<os::InternetRequest> request = session->openUrl(
        url, headerText,
        os::RequestFlag::Reload | os::RequestFlag::NoCacheWrite | os::RequestFlag::PragmaNoCache);
    if (!request) {
        tell(services, unreachableMessage(url));
        return std::nullopt;
    }
    const std::optional<text::Text> head = request->rawHeaders();
    const int status = head ? statusOf(*head) : 0;
    if (answered != nullptr) {
        *answered = status;
    }
    if (status < 200 || status > 299) {
        tell(services, unservedFileMessage(url, status));
        return std::nullopt;
    }
    const std::optional<text::Text> length = headerValue(*head, "content-length:");
    const std::int64_t announced = length ? text::toInteger(*length) : 0;
    // A content announced larger than allowed is not waited for.
    if (announced > 0 && static_cast<std::uint64_t>(announced) > limits.maxBytes) {
        tell(services, tooLargeMessage(url, limits.maxBytes));
        return std::nullopt;
    }
    return OpenedDownload{text::Text(url), std::move(*request), *head, status, announced};
}

bool readBody(OpenedDownload& download, BodyTarget& target, std::size_t pieceBytes,
              const ProgressCallback& onProgress, std::int64_t startOffset, const DownloadServices& services,
              const DownloadLimits& limits) {
    // Progress takes the length in 32 bits, the width of the progress formula's numbers.
    const auto contentLength = static_cast<std::int32_t>(static_cast<std::uint32_t>(download.announced));
    const std::uint32_t start = tickCountOf(services);
    ProgressThrottle progress(onProgress);
    std::uint64_t total = 0;
    for (;;) {
        const std::optional<std::size_t> count = download.request.read(target.room(pieceBytes), pieceBytes);
        if (!count) {
            // The bar still shows how far it came.
            progress.finish();
            return false;
        }
        // Checked before the target takes the piece, so that it never holds more than the limit.
        if (limits.takenBefore + total + *count > limits.maxBytes) {
            progress.finish();
            tell(services, tooLargeMessage(download.url, limits.maxBytes));
            return false;
        }
        if (!target.take(*count)) {
            progress.finish();
            return false;
        }
        if (*count == 0) {
            break;
        }
        total += *count;
        // Unsigned arithmetic, so a tick count that wraps round still gives the time passed.
        const std::uint32_t elapsed = tickCountOf(services) - start;
        progress.report(contentLength, static_cast<std::int32_t>(static_cast<std::uint32_t>(total)),
                        elapsed == 0 ? elapsedWhenNoTickPassed : static_cast<std::int32_t>(elapsed),
                        static_cast<std::int32_t>(static_cast<std::int64_t>(total) - startOffset));
    }
    progress.finish();
    return true;
}

} // namespace qiwu::http
