#include "common/os/InternetRequestText.h"

#include "common/text/PercentEncoding.h"

namespace qiwu::os {

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text::lower(text.substr(0, prefix.size())) == prefix;
}

std::string escapeUrlBytes(std::string_view url) {
    return text::percentEncodeUnprintable(url);
}

std::vector<std::string> requestHeaderLines(std::string_view headers, RequestFlag flags) {
    std::vector<std::string> lines;
    for (const text::Text& line : text::split(headers, "\r\n")) {
        if (line.find(':') != std::string::npos) {
            lines.push_back(line);
        }
    }
    if (hasFlag(flags, RequestFlag::PragmaNoCache) && !holdsHeader(lines, "pragma:")) {
        lines.emplace_back("Pragma: no-cache");
    }
    return lines;
}

bool holdsHeader(const std::vector<std::string>& lines, std::string_view name) {
    const std::string lowered = text::lower(name);
    for (const std::string& line : lines) {
        if (startsWithIgnoringCase(line, lowered)) {
            return true;
        }
    }
    return false;
}

} // namespace qiwu::os
