// Runs the maker's kit programs from the build's bin folder, as the demo and the process tests do.
#pragma once

#include <string>
#include <vector>

namespace qiwu::test {

// The native path of a program in the build's bin folder (QIWU_BIN_DIR, set by CTest).
std::string toolProgram(const std::string& name);

struct ToolRun {
    // -1 when the program did not end within the time allowed or was ended by a signal.
    int exitCode = -1;
    // Standard output and standard error together, in the order written.
    std::string output;
};

// Runs the program to its end with the arguments.
ToolRun runTool(const std::string& name, const std::vector<std::string>& arguments);

} // namespace qiwu::test
