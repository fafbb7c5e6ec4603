// The launcher's start: from the program entry to the end of its message loop.
#pragma once

namespace qiwu::platform {

// Enters the program's folder, creates the process-wide objects, makes the main window and runs the
// start-up flow over it, then shows it and runs the message loop. Every way out gives exit code 0.
int runPlatform(int argc, char** argv);

} // namespace qiwu::platform
