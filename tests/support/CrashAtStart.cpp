// Crashes as it starts, the way a broken release does on Windows: an access violation that nothing
// handles. The error box a user would see is turned off, so that the crash ends the process at once.
#include <windows.h>

int main() {
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    RaiseException(EXCEPTION_ACCESS_VIOLATION, EXCEPTION_NONCONTINUABLE, 0, nullptr);
}
