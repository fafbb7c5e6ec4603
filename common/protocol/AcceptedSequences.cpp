#include "common/protocol/AcceptedSequences.h"

#include "common/protocol/UnitRecords.h"
#include "common/protocol/UpdateManifest.h"

#include <string>

namespace qiwu::protocol {

std::optional<std::uint64_t> AcceptedSequences::last(std::string_view unit) const {
    const UnitRecords records = readUnitRecords(m_path);
    const auto record = records.find(unit);
    if (record == records.end()) {
        return std::nullopt;
    }
    return parseWholeNumber(record->second);
}

bool AcceptedSequences::accept(std::string_view unit, std::uint64_t sequence) const {
    return changeUnitRecords(m_path, [&](UnitRecords& records) {
        // A line that does not read as a sequence is dropped.
        std::erase_if(records, [](const auto& record) { return !parseWholeNumber(record.second); });
        const auto [record, added] = records.try_emplace(std::string(unit), std::to_string(sequence));
        if (!added && *parseWholeNumber(record->second) >= sequence) {
            return false;
        }
        record->second = std::to_string(sequence);
        return true;
    });
}

} // namespace qiwu::protocol
