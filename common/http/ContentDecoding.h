// Undoing the content coding (gzip or deflate) that a server applied to a response body.
#pragma once

#include "common/text/TextOps.h"

namespace qiwu::http {

// The body as it was before the content codings that the Content-Encoding lines of the raw response
// header block name, undone last to first. The body comes back unchanged when the block names none,
// names one other than gzip, x-gzip, deflate or identity, or when the body does not decode, so that
// nothing is lost that the server sent.
// Takes the body by value: when there is nothing to undo it is handed back without a copy.
text::Bytes decodeContent(text::Bytes body, std::string_view rawHeaders);

} // namespace qiwu::http
