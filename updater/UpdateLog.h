// The updater's log, "up.log" beside the programs: one line per run and per refused manifest or file,
// so that a maker can tell afterwards what an install fetched and why it refused something. Bounded:
// only the last maxUpdateLogBytes stay.
#pragma once

#include "common/text/TextOps.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qiwu::updater {

inline constexpr std::string_view updateLogFileName = "up.log";
inline constexpr std::size_t maxUpdateLogBytes = std::size_t{1} << 20;

// "time unit what: outcome", time in UTC as YYYY-MM-DDTHH:MM:SSZ; GBK like every text of the system.
text::Text updateLogLine(std::int64_t now, std::string_view unit, std::string_view what,
                         std::string_view outcome);

// Adds line (without its line break) at the end of the log at path; when the log grows past
// maxUpdateLogBytes, the oldest whole lines go. A failure to write is passed over.
void appendToUpdateLog(std::string_view path, std::string_view line);

} // namespace qiwu::updater
