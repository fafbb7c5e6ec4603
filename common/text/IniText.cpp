#include "common/text/IniText.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace qiwu::text {

namespace {

// One line of an INI text as byte offsets: [begin, contentEnd) is the line without its break,
// [contentEnd, end) the break itself (CR LF, LF alone, or nothing on a last line without one).
struct Line {
    std::size_t begin;
    std::size_t contentEnd;
    std::size_t end;
};

// Files written by other programs may end their lines in LF alone, so LF is the break and a CR
// before it belongs to the break.
std::vector<Line> linesOf(std::string_view ini) {
    std::vector<Line> lines;
    std::size_t begin = 0;
    while (begin < ini.size()) {
        const std::size_t lineFeed = ini.find('\n', begin);
        if (lineFeed == std::string_view::npos) {
            lines.push_back({begin, ini.size(), ini.size()});
            break;
        }
        const std::size_t contentEnd =
            (lineFeed > begin && ini[lineFeed - 1] == '\r') ? lineFeed - 1 : lineFeed;
        lines.push_back({begin, contentEnd, lineFeed + 1});
        begin = lineFeed + 1;
    }
    return lines;
}

std::string_view contentOf(std::string_view ini, const Line& line) {
    return ini.substr(line.begin, line.contentEnd - line.begin);
}

bool isBlank(char byte) {
    return byte == ' ' || byte == '\t';
}

std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// Names match without regard to ASCII case, by characters (find's case-blind match never folds the
// second byte of a double-byte character). Section and key names are never empty here.
bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && find(a, b, 1, Case::Ignore) == 1;
}

// The name of a "[name]" header line, blanks around it removed. "]" (0x5D) can be the second byte of a
// double-byte character, so the closing bracket is searched by characters.
std::optional<std::string_view> sectionName(std::string_view content) {
    content = trimBlanks(content);
    if (content.empty() || content.front() != '[') {
        return std::nullopt;
    }
    const int close = find(content, "]", 2);
    if (close == -1) {
        return std::nullopt;
    }
    return trimBlanks(content.substr(1, static_cast<std::size_t>(close) - 2));
}

// The key of a key=value line, blanks around it removed. "=" (0x3D) is never the second byte of a
// double-byte character, so a byte search is safe.
std::optional<std::string_view> keyName(std::string_view content) {
    const std::size_t equals = content.find('=');
    if (equals == std::string_view::npos) {
        return std::nullopt;
    }
    return trimBlanks(content.substr(0, equals));
}

// Index of the first header line of section, lines.size() when there is none.
std::size_t sectionHeader(std::string_view ini, const std::vector<Line>& lines, std::string_view section) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto name = sectionName(contentOf(ini, lines[i]));
        if (name && sameName(*name, section)) {
            return i;
        }
    }
    return lines.size();
}

// The key=value lines of the first section of that name, in file order, each with its key.
struct KeyLine {
    std::string_view key;
    std::string_view content;
};
std::vector<KeyLine> keyLines(std::string_view ini, std::string_view section) {
    std::vector<KeyLine> found;
    const std::vector<Line> lines = linesOf(ini);
    for (std::size_t i = sectionHeader(ini, lines, section) + 1; i < lines.size(); ++i) {
        const std::string_view content = contentOf(ini, lines[i]);
        if (sectionName(content)) {
            break;
        }
        if (const auto name = keyName(content)) {
            found.push_back({*name, content});
        }
    }
    return found;
}

} // namespace

Text iniValue(std::string_view ini, std::string_view section, std::string_view key) {
    if (section.empty() || key.empty()) {
        return {};
    }
    for (const KeyLine& line : keyLines(ini, section)) {
        if (sameName(line.key, key)) {
            return Text(trimBlanks(line.content.substr(line.content.find('=') + 1)));
        }
    }
    return {};
}

TextList iniKeys(std::string_view ini, std::string_view section) {
    TextList keys;
    if (section.empty()) {
        return keys;
    }
    for (const KeyLine& line : keyLines(ini, section)) {
        const bool listed =
            std::any_of(keys.begin(), keys.end(), [&](const Text& key) { return sameName(key, line.key); });
        if (!line.key.empty() && !listed) {
            keys.emplace_back(line.key);
        }
    }
    return keys;
}

Text iniWithValue(std::string_view ini, std::string_view section, std::string_view key,
                  std::string_view value) {
    if (section.empty() || key.empty()) {
        return Text(ini);
    }
    const std::vector<Line> lines = linesOf(ini);
    const std::size_t header = sectionHeader(ini, lines, section);
    if (header == lines.size()) {
        Text result(ini);
        if (!result.empty() && result.back() != '\n') {
            result.append("\r\n");
        }
        result.append("[").append(section).append("]\r\n");
        result.append(key).append("=").append(value).append("\r\n");
        return result;
    }

    std::size_t lastEntry = header;
    for (std::size_t i = header + 1; i < lines.size(); ++i) {
        const std::string_view content = contentOf(ini, lines[i]);
        if (sectionName(content)) {
            break;
        }
        const auto name = keyName(content);
        if (name && sameName(*name, key)) {
            // The key keeps the spelling the file gives it; the line keeps its own break.
            Text result(ini.substr(0, lines[i].begin));
            result.append(*name).append("=").append(value);
            result.append(ini.substr(lines[i].contentEnd));
            return result;
        }
        if (!trimBlanks(content).empty()) {
            lastEntry = i;
        }
    }

    // Added after the section's last entry, so that blank lines before the next header stay there.
    const Line& after = lines[lastEntry];
    Text result(ini.substr(0, after.end));
    if (after.end == after.contentEnd) {
        result.append("\r\n");
    }
    result.append(key).append("=").append(value).append("\r\n");
    result.append(ini.substr(after.end));
    return result;
}

} // namespace qiwu::text
