// What a download tells its user when it cannot begin, in GBK as the message boxes take it: what
// failed, naming the file, and what the user can do.
#pragma once

#include "common/text/TextOps.h"

#include <cstdint>
#include <string_view>

namespace qiwu::http {

// No session with the network could be opened, so nothing of url was fetched.
text::Text connectionErrorMessage(std::string_view url);
// The server of url could not be reached (no network, name not found, refused), or url is no address.
text::Text unreachableMessage(std::string_view url);
// The server of url answered with status (0 when unreadable) instead of the file.
text::Text unservedFileMessage(std::string_view url, int status);
// url brought, or announced, more than the most a download may bring, maxBytes.
text::Text tooLargeMessage(std::string_view url, std::uint64_t maxBytes);

// Where a message goes when the program around the download gives no other way: standard error.
void writeToStandardError(const text::Text& message);

} // namespace qiwu::http
