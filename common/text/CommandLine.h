// Splitting and composing command lines, by the one rule both the launcher's own command line and
// the program starter use.
#pragma once

#include "common/text/TextOps.h"

namespace qiwu::text {

// Every argument of the command line, the program path first. An argument is a run enclosed in
// double quotes (quotes removed; a missing closing quote runs to the end) or a run of bytes above 32
// without a double quote; bytes of 32 and below separate arguments. Double-byte characters are whole.
TextList splitCommandLine(std::string_view commandLine);

// The program path in double quotes, then each argument after one blank, as given.
Text composeCommandLine(std::string_view programPath, std::string_view arguments = {});

} // namespace qiwu::text
