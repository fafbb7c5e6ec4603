// GBK texts for tests, written in the source as UTF-8.
#pragma once

#include "common/os/Encoding.h"
#include "common/text/TextOps.h"

namespace qiwu::test {

// The GBK form of a UTF-8 literal; "?" for one that GBK cannot hold, so that a mistyped literal shows
// in the failure instead of stopping the test.
inline text::Text gbk(const char* utf8) {
    return os::utf8ToGbk(utf8).value_or("?");
}

} // namespace qiwu::test
