#include "tests/tools/ToolRuns.h"

#include "tests/support/ChildProcess.h"

#include <chrono>
#include <cstdlib>

namespace qiwu::test {

std::string toolProgram(const std::string& name) {
    const char* folder = std::getenv("QIWU_BIN_DIR");
    return std::string(folder != nullptr ? folder : ".") + "/" + name;
}

ToolRun runTool(const std::string& name, const std::vector<std::string>& arguments) {
    // ChildProcess captures standard output only; the shell joins standard error to it, and "$@" passes
    // the arguments through untouched.
    std::vector<std::string> shellArguments{"-c", "exec \"$0\" \"$@\" 2>&1", toolProgram(name)};
    shellArguments.insert(shellArguments.end(), arguments.begin(), arguments.end());
    ChildProcess process("/bin/sh", shellArguments);
    ToolRun run;
    // A tool may be silent for a long while before it writes its one line (making patches, say, on a
    // busy machine): wait for its output as long as the test's own timeout allows.
    while (const std::optional<std::string> line = process.readLine(std::chrono::minutes(5))) {
        run.output += *line + "\n";
    }
    run.exitCode = process.waitForExit().value_or(-1);
    return run;
}

} // namespace qiwu::test
