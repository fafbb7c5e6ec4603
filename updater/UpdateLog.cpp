#include "updater/UpdateLog.h"

#include "common/os/FileSystem.h"
#include "common/protocol/ReleaseSignature.h"

namespace qiwu::updater {

text::Text updateLogLine(std::int64_t now, std::string_view unit, std::string_view what,
                         std::string_view outcome) {
    text::Text line = protocol::formatUtcTime(now);
    line.append(" ").append(unit).append(" ").append(what).append(": ").append(outcome);
    // A line break inside a text from the network would forge a line of its own.
    for (char& ch : line) {
        if (ch == '\r' || ch == '\n') {
            ch = ' ';
        }
    }
    return line;
}

void appendToUpdateLog(std::string_view path, std::string_view line) {
    text::Bytes log = os::readFile(path);
    log.append(line).append("\r\n");
    if (log.size() > maxUpdateLogBytes) {
        // Cut after a line break, so the log starts with a whole line.
        const std::size_t cut = log.find('\n', log.size() - maxUpdateLogBytes);
        log.erase(0, cut == text::Bytes::npos ? log.size() - maxUpdateLogBytes : cut + 1);
    }
    os::writeFile(path, log);
}

} // namespace qiwu::updater
