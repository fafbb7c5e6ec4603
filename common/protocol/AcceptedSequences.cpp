#include "common/protocol/AcceptedSequences.h"

#include "common/protocol/UnitRecords.h"

#include <charconv>
#include <string>

namespace qiwu::protocol {

namespace {

// A sequence as written, in decimal; nothing for a value that does not read as one.
std::optional<std::uint64_t> sequenceOf(std::string_view number) {
    std::uint64_t sequence = 0;
    const auto [last, code] = std::from_chars(number.data(), number.data() + number.size(), sequence);
    if (number.empty() || code != std::errc() || last != number.data() + number.size()) {
        return std::nullopt;
    }
    return sequence;
}

} // namespace

std::optional<std::uint64_t> AcceptedSequences::last(std::string_view unit) const {
    const UnitRecords records = readUnitRecords(m_path);
    const auto record = records.find(unit);
    if (record == records.end()) {
        return std::nullopt;
    }
    return sequenceOf(record->second);
}

bool AcceptedSequences::accept(std::string_view unit, std::uint64_t sequence) const {
    return changeUnitRecords(m_path, [&](UnitRecords& records) {
        // A line that does not read as a sequence is dropped.
        std::erase_if(records, [](const auto& record) { return !sequenceOf(record.second); });
        const auto [record, added] = records.try_emplace(std::string(unit), std::to_string(sequence));
        if (!added && *sequenceOf(record->second) >= sequence) {
            return false;
        }
        record->second = std::to_string(sequence);
        return true;
    });
}

} // namespace qiwu::protocol
