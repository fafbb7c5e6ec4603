#include "common/os/ProgramOptions.h"

#include "common/os/StartEnvironment.h"
#include "common/os/WideText.h"

#include <windows.h>

namespace qiwu::os {

namespace {

// A program of the window subsystem gets no console of its own: its answer goes to the output it was
// given (a pipe or a file), else to the console of the command prompt it was started from.
bool writeToConsole(const std::string& answer) {
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (output == nullptr || output == INVALID_HANDLE_VALUE || GetFileType(output) == FILE_TYPE_UNKNOWN) {
        if (!AttachConsole(ATTACH_PARENT_PROCESS)) {
            return false;
        }
        output = CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        if (output == INVALID_HANDLE_VALUE) {
            return false;
        }
    }
    DWORD mode = 0;
    if (GetConsoleMode(output, &mode)) {
        const std::wstring wide = wideFromUtf8(answer).value_or(std::wstring());
        DWORD written = 0;
        return WriteConsoleW(output, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr) != 0;
    }
    DWORD written = 0;
    return WriteFile(output, answer.data(), static_cast<DWORD>(answer.size()), &written, nullptr) != 0 &&
           written == answer.size();
}

} // namespace

std::optional<int> answerBeforeStart(int argc, char** argv, const ProgramDescription& program) {
    if (const std::optional<std::string> answer = optionAnswer(argc, argv, program)) {
        if (!writeToConsole(*answer)) {
            // Started from the desktop: nowhere to print, so the answer is shown.
            const std::wstring title = wideFromUtf8(program.name).value_or(std::wstring());
            MessageBoxW(nullptr, wideFromUtf8(*answer).value_or(std::wstring()).c_str(), title.c_str(),
                        MB_OK | MB_ICONINFORMATION | MB_TASKMODAL);
        }
        return 0;
    }
    if (!displayAvailable()) {
        // A service has no desktop, and nobody reads what it writes: the exit code tells.
        return 1;
    }
    return std::nullopt;
}

} // namespace qiwu::os
