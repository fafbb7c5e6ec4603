/*
 * Stores a map of units as text, one line per unit ended by CR LF. The reader also accepts lines
 * ended by LF alone.
 */
#include "common/protocol/UnitRecords.h"

#include "common/os/FileSystem.h"

namespace qiwu::protocol {

namespace {

// A line per unit; anything larger is no file this program wrote.
constexpr std::size_t maxFileBytes = 64 * 1024;

} // namespace

UnitRecords readUnitRecords(std::string_view path) {
    UnitRecords records;
    for (text::Text& line : text::split(os::readFileAtMost(path, maxFileBytes).value_or(""), "\n")) {
        if (line.ends_with('\r')) {
            line.pop_back();
        }
        const std::size_t equals = line.find('=');
        // The first "=" splits the line, so "pt=a=b" gives unit "pt" and value "a=b". A later line
        // for the same unit replaces the earlier value.
        if (equals != std::string::npos && equals > 0) {
            records[line.substr(0, equals)] = line.substr(equals + 1);
        }
    }
    return records;
}

bool writeUnitRecords(std::string_view path, const UnitRecords& records) {
    text::Text content;
    for (const auto& [unit, value] : records) {
        content += unit + "=" + value + "\r\n";
    }
    return os::writeFile(path, content);
}

} // namespace qiwu::protocol
