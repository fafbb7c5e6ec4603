#include "common/protocol/AcceptedSequences.h"

#include "common/os/FileSystem.h"

#include <charconv>
#include <map>
#include <string>

namespace qiwu::protocol {

namespace {

// One "unit=sequence" line per unit. A line that does not read as one is dropped.
using Records = std::map<std::string, std::uint64_t, std::less<>>;

// A handful of lines; anything larger is no file this program wrote.
constexpr std::size_t maxFileBytes = 64 * 1024;

Records readRecords(std::string_view path) {
    Records records;
    const std::optional<text::Bytes> content = os::readFileAtMost(path, maxFileBytes);
    if (!content) {
        return records;
    }
    std::string_view rest = *content;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos || equals == 0) {
            continue;
        }
        const std::string_view number = line.substr(equals + 1);
        std::uint64_t sequence = 0;
        const auto [last, code] = std::from_chars(number.data(), number.data() + number.size(), sequence);
        if (!number.empty() && code == std::errc() && last == number.data() + number.size()) {
            records[std::string(line.substr(0, equals))] = sequence;
        }
    }
    return records;
}

} // namespace

std::optional<std::uint64_t> AcceptedSequences::last(std::string_view unit) const {
    const Records records = readRecords(m_path);
    const auto record = records.find(unit);
    if (record == records.end()) {
        return std::nullopt;
    }
    return record->second;
}

bool AcceptedSequences::accept(std::string_view unit, std::uint64_t sequence) const {
    Records records = readRecords(m_path);
    const auto [record, added] = records.try_emplace(std::string(unit), sequence);
    if (!added && record->second >= sequence) {
        return true;
    }
    record->second = sequence;
    std::string content;
    for (const auto& [name, value] : records) {
        content += name + "=" + std::to_string(value) + "\r\n";
    }
    return os::writeFile(m_path, content);
}

} // namespace qiwu::protocol
