// The launcher's log, "platform.log" beside the updater's "up.log" and bounded the same way: how each
// start went, the hand-over to the updater, the start and install requests with their keys, and the
// window ids it left alone because they are not windows of its install.
#pragma once

#include "common/protocol/ProgramLog.h"

#include <string_view>

namespace qiwu::platform {

inline constexpr std::string_view launcherLogFileName = protocol::launcherLogFileName;

// Adds "time platform what: outcome" to the log in the current folder, the install folder.
void logLauncherEvent(std::string_view what, std::string_view outcome);

} // namespace qiwu::platform
