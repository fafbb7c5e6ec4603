// What both internet clients write into a request the same way, whatever system carries it.
#pragma once

#include "common/os/InternetClient.h"

#include <string>
#include <string_view>
#include <vector>

namespace qiwu::os {

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix);

// Blanks, control and non-ASCII bytes percent-encoded: neither client's system takes them raw in a
// URL, and GBK paths reach the server the same way from either.
std::string escapeUrlBytes(std::string_view url);

// The caller's header lines (separated by "\r\n") that go out: empty lines and lines without a colon
// are left out, and "Pragma: no-cache" is added at the end when flags ask for it and no Pragma line
// is there.
std::vector<std::string> requestHeaderLines(std::string_view headers, RequestFlag flags);

// True when one of lines starts with name ("Accept:"), in any letter case.
bool holdsHeader(const std::vector<std::string>& lines, std::string_view name);

} // namespace qiwu::os
