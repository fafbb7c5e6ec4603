// The language of Qt's own texts: the standard buttons of the message boxes, Qt's dialogs and the
// browser panes' menus and pages. Every text of the programs themselves is Chinese, so Qt's follow the
// "locale" setting (Chinese by default) rather than the desktop's language.
#pragma once

#include "common/text/TextOps.h"

namespace qiwu::gui {

// Makes locale ("zh_CN") the application's language: installs Qt's translations for it from Qt's
// translations folder and makes it the default locale, which the browser engine takes for its own
// pages and its Accept-Language. Call once the application object exists and before any browser
// object. False when Qt's base translations for locale are missing; Qt's texts then stay English.
bool useUiLanguage(const text::Text& locale);

} // namespace qiwu::gui
