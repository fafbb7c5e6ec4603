#include "common/protocol/UnitRecords.h"

#include "common/os/FileSystem.h"

#include <optional>

namespace qiwu::protocol {

namespace {

// A line per unit; anything larger is no file this program wrote.
constexpr std::size_t maxFileBytes = 64 * 1024;

UnitRecords parseUnitRecords(std::string_view content) {
    UnitRecords records;
    for (text::Text& line : text::split(content, "\n")) {
        if (line.ends_with('\r')) {
            line.pop_back();
        }
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos && equals > 0) {
            records[line.substr(0, equals)] = line.substr(equals + 1);
        }
    }
    return records;
}

} // namespace

UnitRecords readUnitRecords(std::string_view path) {
    return parseUnitRecords(os::readFileAtMost(path, maxFileBytes).value_or(""));
}

bool changeUnitRecords(std::string_view path, const std::function<bool(UnitRecords&)>& change) {
    // Where the folder cannot be locked the change goes ahead unlocked, as the state file's writes do.
    const std::optional<os::FolderLock> lock = os::FolderLock::ofFile(path);
    const std::optional<text::Bytes> content = os::readFileAtMost(path, maxFileBytes);
    // A file that is there but cannot be read must not be replaced by one holding only this change.
    if (content && content->empty() && os::fileSize(path).value_or(0) != 0) {
        return false;
    }
    UnitRecords records = parseUnitRecords(content.value_or(""));
    if (!change(records)) {
        return true;
    }
    text::Text written;
    for (const auto& [unit, value] : records) {
        written += unit + "=" + value + "\r\n";
    }
    return os::writeFile(path, written);
}

} // namespace qiwu::protocol
