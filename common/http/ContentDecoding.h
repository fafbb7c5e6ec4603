// Undoing the content coding (gzip or deflate) that a server applied to a response body.
#pragma once

#include "common/text/TextOps.h"

#include <cstdint>
#include <optional>

namespace qiwu::http {

// The body as it was before the content coding that the Content-Encoding lines of the raw response
// header block name. The body comes back unchanged when the block names none (identity aside), names
// one other than gzip, x-gzip or deflate, or when the body does not decode, so that nothing is lost
// that the server sent. Empty, a failed response, when the block names more than one coding or the
// decoded body would hold more than maxBytes: a few hundred bytes coded over and over can stand for
// gigabytes.
// Takes the body by value: when there is nothing to undo it is handed back without a copy.
std::optional<text::Bytes> decodeContent(text::Bytes body, std::string_view rawHeaders,
                                         std::uint64_t maxBytes);

} // namespace qiwu::http
