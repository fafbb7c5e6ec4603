#include "common/os/WindowOwner.h"

#include "common/os/WideText.h"

#include <windows.h>

namespace qiwu::os {

namespace {

// The full path of the process's program file; empty when the process has ended or may not be asked.
std::wstring programOfProcess(int process) {
    const HANDLE handle = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(process));
    if (handle == nullptr) {
        return {};
    }
    std::wstring path(32768, L'\0');
    DWORD length = static_cast<DWORD>(path.size());
    const bool known = QueryFullProcessImageNameW(handle, 0, path.data(), &length);
    DWORD exitCode = 0;
    const bool running = GetExitCodeProcess(handle, &exitCode) && exitCode == STILL_ACTIVE;
    CloseHandle(handle);
    if (!known || !running) {
        return {};
    }
    path.resize(length);
    return path;
}

// True when path lies in folder or below it, names compared without regard to case as the file
// system compares them.
bool liesIn(std::wstring path, std::wstring folder) {
    if (path.empty() || folder.empty()) {
        return false;
    }
    CharLowerBuffW(path.data(), static_cast<DWORD>(path.size()));
    CharLowerBuffW(folder.data(), static_cast<DWORD>(folder.size()));
    if (!folder.ends_with(L'\\')) {
        folder += L'\\';
    }
    return path.size() > folder.size() && path.starts_with(folder);
}

} // namespace

// On Windows the program file decides alone: the current folder and the command line of another
// process are not told by any documented function, and the programs of an installation run as
// programs of its folder, never through an interpreter.
bool processRunsFrom(int process, std::string_view folder) {
    if (process <= 0) {
        return false;
    }
    const std::optional<std::wstring> wideFolder = wideFromGbk(folder);
    return wideFolder && liesIn(programOfProcess(process), fullWidePath(*wideFolder));
}

bool isWindowOfFolder(WindowHandle window, std::string_view folder, ThisProcess thisProcess) {
    const std::optional<int> process = localWindowProcess(window);
    if (!process) {
        return false;
    }
    if (*process == static_cast<int>(GetCurrentProcessId())) {
        return thisProcess == ThisProcess::Counts;
    }
    return processRunsFrom(*process, folder);
}

} // namespace qiwu::os
