// The launcher's own command line, and the one test made of it: was the launcher started by the
// updater ("-ryx") or by the user?
#pragma once

#include "common/text/TextOps.h"

#include <string>
#include <vector>

namespace qiwu::platform {

// The single command line that the arguments of a process (native UTF-8, the program path first)
// stand for. An argument that is empty or holds a blank or control byte is enclosed in double
// quotes so that it splits back whole, unless it holds a double quote itself: the split rule has no
// escape for a quote, so such an argument goes as it is, quotes and all, just as a person would have
// typed it. Arguments are converted to GBK; one without a GBK form becomes "?".
text::Text commandLineOf(const std::vector<std::string>& nativeArguments);

// The arguments of a command line after the program path, each after one blank: " -ryx" for the
// program path followed by -ryx, empty for no arguments.
text::Text argumentsText(std::string_view commandLine);

// argumentsText of the command line that a process's arguments (main's argc and argv) stand for.
text::Text commandLineText(int argc, const char* const* argv);

// True when the arguments text, trimmed of half-width and full-width blanks, is exactly "-ryx".
bool isUpdaterStart(std::string_view argumentsText);

} // namespace qiwu::platform
