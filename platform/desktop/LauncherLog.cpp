/*
 * Appends one time-stamped line per launcher event to a log in the current folder, so that folder
 * must be set first.
 */
#include "platform/desktop/LauncherLog.h"

#include "common/os/FileSystem.h"
#include "common/protocol/ProgramLog.h"

#include <ctime>

namespace qiwu::platform {

void logLauncherEvent(std::string_view what, std::string_view outcome) {
    protocol::appendToLog(os::currentFolder() + "\\" + text::Text(launcherLogFileName),
                          protocol::logLine(std::time(nullptr), "platform", what, outcome));
}

} // namespace qiwu::platform
