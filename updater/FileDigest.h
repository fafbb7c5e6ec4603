// The MD5 digest of file content as lower-case hexadecimal text, in the full 32-digit form or the
// 16-digit short form that update manifests carry.
#pragma once

#include "common/text/TextOps.h"

#include <string_view>

namespace qiwu::updater {

// The length argument of md5Hex that selects the short form.
inline constexpr int shortDigestLength = 16;

// MD5 (RFC 1321) of all the bytes, zero bytes included, as 32 lower-case hexadecimal digits; with
// length 16 only the 16 digits at positions 9 to 24 (digest bytes 5 to 12). Any other length gives
// the full form. The empty text when the crypto library cannot make the digest. Keeps no state, so it
// may be called from any thread; the bytes are read in place, never copied.
text::Text md5Hex(std::string_view bytes, int length = 0);

} // namespace qiwu::updater
