/*
 * Builds one-line log entries and adds them to a size-limited file by reading the whole log,
 * appending the line and writing everything back.
 */
#include "common/protocol/ProgramLog.h"

#include "common/os/FileSystem.h"
#include "common/protocol/ReleaseSignature.h"

namespace qiwu::protocol {

text::Text logLine(std::int64_t now, std::string_view subject, std::string_view what,
                   std::string_view outcome) {
    text::Text line = formatUtcTime(now);
    line.append(" ").append(subject).append(" ").append(what).append(": ").append(outcome);
    // Runs over the assembled line, so breaks in subject, what and outcome are caught alike; a CR
    // LF pair becomes two blanks.
    for (char& ch : line) {
        if (ch == '\r' || ch == '\n') {
            ch = ' ';
        }
    }
    return line;
}

void appendToLog(std::string_view path, std::string_view line) {
    text::Bytes log = os::readFile(path);
    log.append(line).append("\r\n");
    if (log.size() > maxLogBytes) {
        // Cut after a line break, so the log starts with a whole line.
        const std::size_t cut = log.find('\n', log.size() - maxLogBytes);
        log.erase(0, cut == text::Bytes::npos ? log.size() - maxLogBytes : cut + 1);
    }
    os::writeFile(path, log);
}

} // namespace qiwu::protocol
