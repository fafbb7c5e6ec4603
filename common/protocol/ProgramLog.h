// The programs' logs beside them ("up.log" of the updater, "platform.log" of the launcher): one line
// per event, so that a maker can tell afterwards what happened and why. Bounded: only the last
// maxLogBytes stay.
#pragma once

#include "common/text/TextOps.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qiwu::protocol {

inline constexpr std::size_t maxLogBytes = std::size_t{1} << 20;
inline constexpr std::string_view updaterLogFileName = "up.log";
inline constexpr std::string_view launcherLogFileName = "platform.log";

// "time subject what: outcome", time in UTC as YYYY-MM-DDTHH:MM:SSZ; GBK like every text of the
// system. Line breaks inside become blanks, so a text from the network cannot forge a line of its own.
text::Text logLine(std::int64_t now, std::string_view subject, std::string_view what,
                   std::string_view outcome);

// Adds line (without its line break) at the end of the log at path; when the log grows past
// maxLogBytes, the oldest whole lines go. A failure to write is passed over.
void appendToLog(std::string_view path, std::string_view line);

} // namespace qiwu::protocol
