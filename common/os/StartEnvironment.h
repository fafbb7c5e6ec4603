// What a program finds around itself before it builds any window: a display to show windows on, the
// user it runs as, and the environment variables that steer the libraries it starts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qiwu::os {

// True when windows can be shown: QT_QPA_PLATFORM names a platform other than X11 (offscreen, say, or
// wayland, which finds its own server), or the X display of DISPLAY opens. On Windows: the process has
// a desktop to show them on.
bool displayAvailable();

// True for the administrator (effective user id 0; on Windows, an elevated process).
bool runsAsAdministrator();

// The value of an environment variable; empty when it is not set.
std::optional<std::string> environmentVariable(const std::string& name);
// Sets an environment variable for this process and the programs it starts.
void setEnvironmentVariable(const std::string& name, const std::string& value);

} // namespace qiwu::os
