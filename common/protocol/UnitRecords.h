// The small files beside the programs that keep one "unit=value" line per unit ("release.seq",
// "release.bad"): read whole, replaced whole. Updater runs for several units share them, so every
// change is a read-modify-write under the lock of their folder.
#pragma once

#include "common/text/TextOps.h"

#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace qiwu::protocol {

using UnitRecords = std::map<std::string, std::string, std::less<>>;

// The records of the file at path (Windows form); a line without a unit before its "=" is dropped,
// and a missing file, or one too large to be ours, holds none.
UnitRecords readUnitRecords(std::string_view path);

// Reads the records, lets change alter them and replaces the file with the result as os::writeFile
// does (whole and durable), all under the lock of the file's folder (os::FolderLock) that every
// change of such a file and of the state file takes, so that no change made at the same moment is
// lost. change returns false when it left the records as they were: nothing is written then. False
// when the file exists but cannot be read, or cannot be written; os::lastErrorText tells why.
bool changeUnitRecords(std::string_view path, const std::function<bool(UnitRecords&)>& change);

} // namespace qiwu::protocol
