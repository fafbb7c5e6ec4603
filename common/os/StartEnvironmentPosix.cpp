/*
 * Answers from the process's environment, its effective user id and a trial connection to the X
 * server.
 */
#include "common/os/StartEnvironment.h"

#include <X11/Xlib.h>
#include <unistd.h>

#include <cstdlib>

namespace qiwu::os {

bool displayAvailable() {
    const std::optional<std::string> platform = environmentVariable("QT_QPA_PLATFORM");
    // Unset, empty or starting with "xcb" leads on to the X test; any other value is accepted
    // untested.
    if (platform && !platform->empty() && platform->rfind("xcb", 0) != 0) {
        return true;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return false;
    }
    XCloseDisplay(display);
    return true;
}

bool runsAsAdministrator() {
    return ::geteuid() == 0;
}

std::optional<std::string> environmentVariable(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    // Copied, because a later setenv may invalidate the text getenv points to.
    return value ? std::optional<std::string>(value) : std::nullopt;
}

void setEnvironmentVariable(const std::string& name, const std::string& value) {
    ::setenv(name.c_str(), value.c_str(), 1);
}

} // namespace qiwu::os
