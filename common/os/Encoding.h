// GBK <-> UTF-8 at the boundaries: system calls here, widgets in common/gui.
#pragma once

#include "common/text/TextOps.h"

#include <optional>

namespace qiwu::os {

// UTF-8 of a GBK text; nullopt when the text is not valid GBK.
std::optional<std::string> gbkToUtf8(std::string_view gbk);
// GBK of a UTF-8 string; nullopt when it is not valid UTF-8 or holds a character GBK lacks.
std::optional<text::Text> utf8ToGbk(std::string_view utf8);

} // namespace qiwu::os
