#include "common/os/InternetRequestText.h"

namespace qiwu::os {

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text::lower(text.substr(0, prefix.size())) == prefix;
}

std::string escapeUrlBytes(std::string_view url) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(url.size());
    for (const char c : url) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7F) {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 0x0F];
        } else {
            out += c;
        }
    }
    return out;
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
