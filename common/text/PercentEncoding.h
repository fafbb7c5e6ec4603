// Bytes as one piece of a URL path.
#pragma once

#include "common/text/TextOps.h"

namespace qiwu::text {

// Every byte but the unreserved ones of RFC 3986 section 2.3 (ASCII letters, digits, "-", ".", "_",
// "~") as "%" and two upper-case hexadecimal digits, so that no "/", "?", "#", "%" or blank of the
// input can change the address it is put into.
Text percentEncode(std::string_view bytes);

// Blanks, control bytes and bytes outside ASCII as "%" and two upper-case hexadecimal digits, every
// other byte as it is: an address or request target that keeps its structure ("/", "?", "%" and all)
// and can be sent or logged as one printable word.
Text percentEncodeUnprintable(std::string_view bytes);

} // namespace qiwu::text
