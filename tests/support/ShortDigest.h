// The short MD5 that manifests list, for tests that publish files of their own. Header-only: it needs
// qiwu_updater_core, which only the tests that include it link.
#pragma once

#include "updater/FileDigest.h"

#include <string>
#include <string_view>

namespace qiwu::test {

inline std::string shortMd5(std::string_view bytes) {
    return updater::md5Hex(bytes, updater::shortDigestLength);
}

} // namespace qiwu::test
