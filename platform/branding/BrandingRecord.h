// Whose product the launcher is and where its users get help and pay: the six texts of the branding
// file "reg.ryx", the defaults that stand in for them, and the title the main window shows.
#pragma once

#include "common/state/Settings.h"
#include "common/text/TextOps.h"

#include <string_view>

namespace qiwu::platform {

// The six texts of the branding file, GBK, in the file's order.
struct BrandingRecord {
    text::Text supportContact; // instant-messaging number shown in the title and the purchase caption
    text::Text companyName;    // first piece of the title
    text::Text webSite;        // shown at the end of the title, never opened
    text::Text paymentUrl;     // the purchase link and the purchase window's page
    text::Text advertUrl;      // the advert strip's page
    text::Text spareText;      // the file's sixth field, read by nothing

    friend bool operator==(const BrandingRecord&, const BrandingRecord&) = default;
};

// The texts that stand in when the file carries none: the settings' support contact, the company
// name 岚舟软件, the web site host without scheme, "http://" + the payment host, and
// "http://" + the web site host + "/ad/". The spare text is empty.
BrandingRecord defaultBranding(const state::Settings& settings);

// Finds "reg.ryx" in the current folder, its parent or its grandparent (the first that exists, a folder
// of that name included) and fills record from it. No file, or one beyond the size limits (read no
// further than the limit): false, record untouched. Otherwise applyBrandingFile decides (BrandingFile.h).
bool loadBranding(BrandingRecord& record, const state::Settings& settings);

// The main window's title after a usable branding file: "「" company name, designTitle, "」 「官方客服QQ:」"
// support contact, " 「官方网址:」" web site, all GBK. designTitle is the title label's design text.
text::Text brandedTitle(const BrandingRecord& record, std::string_view designTitle);

// GBK texts for a missing or unusable branding file: the title label's text, and the text and caption
// of the error box shown once after it.
const text::Text& missingBrandingTitle();
const text::Text& missingBrandingMessage();
const text::Text& missingBrandingCaption();

} // namespace qiwu::platform
