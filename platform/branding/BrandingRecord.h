// Whose product the launcher is and where its users get help and pay: the six texts of the branding
// file "reg.ryx", the defaults that stand in for them, and the title the main window shows.
#pragma once

#include "common/protocol/BrandingFile.h"
#include "common/state/Settings.h"
#include "common/text/TextOps.h"

#include <string_view>

namespace qiwu::platform {

// The six texts of the branding file as the launcher holds them.
using BrandingRecord = protocol::BrandingTexts;

// The branding file's key material from the settings.
protocol::BrandingKeys brandingKeysOf(const state::Settings& settings);

// The texts that stand in when the file carries none: the settings' support contact, the company
// name 岚舟软件, the web site host without scheme, "http://" + the payment host, and
// "http://" + the web site host + "/ad/". The spare text is empty.
BrandingRecord defaultBranding(const state::Settings& settings);

// Finds "reg.ryx" in the current folder, its parent or its grandparent (the first that exists, a folder
// of that name included) and fills record from it. No file, or one beyond the size limits (read no
// further than the limit): false, record untouched. Otherwise applyBrandingFile decides.
bool loadBranding(BrandingRecord& record, const state::Settings& settings);

// Steps after the file has been found and read: a file beyond the size limits is taken as missing
// (false, record untouched); otherwise fields 1 to 5 of record get the defaults, and then, as
// protocol::readBrandingFile finds the file: unusable leaves the defaults (false), no texts leaves
// them too (true), six texts replace all six (true).
bool applyBrandingFile(BrandingRecord& record, std::string_view fileBytes, const state::Settings& settings);

// The main window's title after a usable branding file: "「" company name, designTitle, "」 「官方客服QQ:」"
// support contact, " 「官方网址:」" web site, all GBK. designTitle is the title label's design text.
text::Text brandedTitle(const BrandingRecord& record, std::string_view designTitle);

} // namespace qiwu::platform
