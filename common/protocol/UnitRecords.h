// The small files beside the programs that keep one "unit=value" line per unit ("release.seq",
// "release.bad"): read whole, replaced whole.
#pragma once

#include "common/text/TextOps.h"

#include <map>
#include <string>
#include <string_view>

namespace qiwu::protocol {

using UnitRecords = std::map<std::string, std::string, std::less<>>;

// The records of the file at path (Windows form); a line without a unit before its "=" is dropped,
// and a missing file, or one too large to be ours, holds none.
UnitRecords readUnitRecords(std::string_view path);

// Replaces the file as a whole (see os::writeFile), so that a crash leaves the old records or the
// new ones. False when it cannot be written.
bool writeUnitRecords(std::string_view path, const UnitRecords& records);

} // namespace qiwu::protocol
