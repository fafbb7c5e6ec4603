// The highest sequence of a signed manifest accepted so far, per unit, kept in a file of its own
// beside the programs. Not in the shared state file: the applications write that one, and whoever can
// lower a sequence can have an old, known-bad release installed again.
#pragma once

#include "common/text/TextOps.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace qiwu::protocol {

// The file's name in the install folder.
inline constexpr std::string_view acceptedSequencesFileName = "release.seq";

class AcceptedSequences {
public:
    // path: the file, in Windows form.
    explicit AcceptedSequences(text::Text path) : m_path(std::move(path)) {}

    // The highest sequence accepted for the unit; nothing when none was, or the file cannot be read.
    std::optional<std::uint64_t> last(std::string_view unit) const;

    // Records that a manifest of the unit with sequence was accepted; a lower sequence than the one
    // recorded leaves the record as it is. The file is changed as changeUnitRecords does (UnitRecords.h):
    // locked, so that two programs recording at once lose neither record, and replaced as a whole, so
    // that a crash leaves either the old record or the new one. False when it cannot be read or
    // written: the manifest must not be installed then, or its floor would be lost.
    bool accept(std::string_view unit, std::uint64_t sequence) const;

private:
    text::Text m_path;
};

} // namespace qiwu::protocol
