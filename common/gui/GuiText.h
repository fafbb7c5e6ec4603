// GBK texts to and from the strings that widgets show: the one place where program texts meet Qt.
#pragma once

#include "common/text/TextOps.h"

#include <QString>

namespace qiwu::gui {

// The widget string of a GBK text. Bytes that are not valid GBK come out as U+FFFD, so a bad text from
// a file or the network still shows as far as it can.
QString fromGbk(std::string_view gbk);
// The GBK text of a widget string; a character that GBK lacks becomes "?".
text::Text toGbk(const QString& string);

} // namespace qiwu::gui
