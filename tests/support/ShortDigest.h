// The short MD5 that manifests list, for tests that publish files of their own. Header-only: it needs
// qiwu_protocol, which only the tests that include it link.
#pragma once

#include "common/protocol/FileDigest.h"

#include <string>
#include <string_view>

namespace qiwu::test {

inline std::string shortMd5(std::string_view bytes) {
    return protocol::md5Hex(bytes, protocol::shortDigestLength);
}

} // namespace qiwu::test
