// The updater's log, "up.log" beside the programs: one line per run and per refused manifest or file,
// so that a maker can tell afterwards what an install fetched and why it refused something. Bounded
// like every log of the programs (protocol/ProgramLog.h).
#pragma once

#include "common/protocol/ProgramLog.h"

#include <string_view>

namespace qiwu::updater {

inline constexpr std::string_view updateLogFileName = protocol::updaterLogFileName;

// "time unit what: outcome".
inline text::Text updateLogLine(std::int64_t now, std::string_view unit, std::string_view what,
                                std::string_view outcome) {
    return protocol::logLine(now, unit, what, outcome);
}

inline void appendToUpdateLog(std::string_view path, std::string_view line) {
    protocol::appendToLog(path, line);
}

} // namespace qiwu::updater
