// The command line of the branding tool, qiwu-branding: it writes the branding file "reg.ryx" that the
// launcher reads, from six texts and the key material of the settings.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace qiwu::tools {

// Exit codes: the work failed (settings, key material, output) or the command line was wrong.
inline constexpr int brandingFailed = 1;
inline constexpr int brandingBadUsage = 2;

// The text that --help prints.
std::string brandingUsage();

// Runs the tool on its arguments (without the program name). The usage and a one-line summary go to
// out; errors and notes go to err, one line each. Returns the exit code: 0, brandingFailed or
// brandingBadUsage.
int runBrandingTool(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

} // namespace qiwu::tools
