// Whether a window that an id of the state file names belongs to this installation. The ids outlive
// their windows, and the X server hands them to later clients; a registered id is restored, raised or
// closed only when its window's process is a program of the install folder.
#pragma once

#include "common/os/NativeWindows.h"

#include <string_view>

namespace qiwu::os {

// True when the process runs on this machine and its executable, its current folder or one of its
// command-line arguments lies in folder (a Windows-form path) or below it; on Windows its executable
// alone, as no documented call tells another process's current folder or command line. An application started
// through a script or an interpreter counts by the script's path; a relative argument is taken from the
// process's current folder. False for a process that has ended or whose details cannot be read.
bool processRunsFrom(int process, std::string_view folder);

// Whether a window of the calling process itself may pass.
enum class ThisProcess { Counts, DoesNotCount };

// True when the window exists and its owning process (localWindowProcess) runs from folder
// (processRunsFrom). With ThisProcess::DoesNotCount a window of the calling process fails: it is never
// another program's.
bool isWindowOfFolder(WindowHandle window, std::string_view folder, ThisProcess thisProcess);

} // namespace qiwu::os
