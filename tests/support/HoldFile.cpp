// Holds a file the way another program would, for the Windows file tests, until it is ended:
//   hold_file lock PATH   an exclusive lock through FileLock
//   hold_file open PATH   open for reading without sharing its removal, as many programs open files
//   hold_file run         nothing: a running program whose own file a test replaces
// Prints "held" once it holds.
#include "common/os/FileSystem.h"

#include <cstdio>
#include <string_view>
#include <windows.h>

int main(int argc, char** argv) {
    const std::string_view mode = argc > 1 ? argv[1] : "";
    std::optional<qiwu::os::FileLock> lock;
    HANDLE file = INVALID_HANDLE_VALUE;
    if (mode == "lock" && argc > 2) {
        lock = std::move(qiwu::os::FileLock::acquire(argv[2], qiwu::os::FileLock::WhileHeld::GiveUp).lock);
        if (!lock) {
            return 2;
        }
    } else if (mode == "open" && argc > 2) {
        file = CreateFileA(argv[2], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            return 2;
        }
    } else if (mode != "run") {
        return 1;
    }
    std::puts("held");
    std::fflush(stdout);
    Sleep(INFINITE);
}
