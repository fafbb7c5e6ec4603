// Starting other programs.
#pragma once

#include "common/text/TextOps.h"

namespace qiwu::os {

// Starts the program of a command line (split as text::splitCommandLine does) with its arguments and
// does not wait for it. The program runs directly, never through a shell. A bare name is looked up in
// the running program's folder, then in the current folder, never on PATH; a path with folders is
// taken from the current folder. The program shares the environment and the current folder, and gets
// no open files beyond standard input, output and error; it is reaped in the background when it ends.
// False when the program could not be started.
bool startProgram(std::string_view commandLine);

} // namespace qiwu::os
