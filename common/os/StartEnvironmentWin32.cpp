#include "common/os/StartEnvironment.h"

#include <cstdlib>
#include <windows.h>

namespace qiwu::os {

bool displayAvailable() {
    // A program of a user's session always has a desktop; a service's has none that shows windows.
    return GetProcessWindowStation() != nullptr && GetThreadDesktop(GetCurrentThreadId()) != nullptr;
}

bool runsAsAdministrator() {
    // An elevated token, as a program started with "Run as administrator" has.
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return false;
    }
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    const bool elevated = GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) &&
                          elevation.TokenIsElevated != 0;
    CloseHandle(token);
    return elevated;
}

std::optional<std::string> environmentVariable(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    return value ? std::optional<std::string>(value) : std::nullopt;
}

void setEnvironmentVariable(const std::string& name, const std::string& value) {
    // Both the C runtime's copy, which getenv reads, and the system's, which started programs inherit.
    _putenv_s(name.c_str(), value.c_str());
}

} // namespace qiwu::os
