// What a download tells its user when it cannot begin, in GBK as the message boxes take it.
#pragma once

#include "common/text/TextOps.h"

namespace qiwu::http {

// No session with the network could be opened.
const text::Text& connectionErrorMessage();
// The URL could not be opened, or its final response is not a success.
const text::Text& cannotOpenUrlMessage();

// Where a message goes when the program around the download gives no other way: standard error.
void writeToStandardError(const text::Text& message);

} // namespace qiwu::http
