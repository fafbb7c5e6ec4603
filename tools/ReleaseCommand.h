// The command line of the release tool, qiwu-release: it writes the update manifest of a unit (the
// launcher's folder, an application's folder, or the updater) from the folder that is published.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace qiwu::tools {

// Exit codes: the work failed (folder, files, output) or the command line was wrong.
inline constexpr int releaseFailed = 1;
inline constexpr int releaseBadUsage = 2;

// The text that --help prints.
std::string releaseUsage();

// Runs the tool on its arguments (without the program name). The usage and a one-line summary go to
// out; errors and notes go to err, one line each. Returns the exit code: 0, releaseFailed or
// releaseBadUsage.
int runReleaseTool(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

} // namespace qiwu::tools
