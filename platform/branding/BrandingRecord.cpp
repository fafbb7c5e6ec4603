#include "platform/branding/BrandingRecord.h"

#include "common/os/Encoding.h"
#include "common/os/FileSystem.h"
#include "common/protocol/InstallLayout.h"

#include <optional>
#include <utility>

namespace qiwu::platform {
namespace {

// Literals are kept in UTF-8 here and converted once; each of them has a GBK form.
text::Text gbk(std::string_view utf8) {
    return os::utf8ToGbk(utf8).value_or(text::Text{});
}

} // namespace

protocol::BrandingKeys brandingKeysOf(const state::Settings& settings) {
    return {settings.brandingSeparator, settings.brandingMarkerKey, settings.brandingKeySuffix};
}

BrandingRecord defaultBranding(const state::Settings& settings) {
    static const text::Text companyName = gbk("岚舟软件");
    return {settings.supportContact,
            companyName,
            settings.siteHost,
            "http://" + settings.payHost,
            "http://" + settings.siteHost + "/ad/",
            {}};
}

bool loadBranding(BrandingRecord& record, const state::Settings& settings) {
    const text::Text current = os::currentFolder();
    const text::Text parent = text::parentFolder(current);
    const text::Text fileName = "\\" + text::Text(protocol::brandingFileName);
    for (const text::Text& folder : {current, parent, text::parentFolder(parent)}) {
        const text::Text candidate = folder + fileName;
        // A folder of that name is found too and reads as no bytes: it hides a file further up. So
        // does a file too large to read, which counts as missing.
        if (os::fileExists(candidate)) {
            const std::optional<text::Bytes> bytes =
                os::readFileAtMost(candidate, protocol::maxBrandingFileBytes);
            return bytes && applyBrandingFile(record, *bytes, settings);
        }
    }
    return false;
}

bool applyBrandingFile(BrandingRecord& record, std::string_view fileBytes, const state::Settings& settings) {
    using Kind = protocol::BrandingContent::Kind;
    protocol::BrandingContent content = protocol::readBrandingFile(fileBytes, brandingKeysOf(settings));
    if (content.kind == Kind::Missing) {
        return false;
    }
    // The spare text keeps what it held unless the file brings all six.
    const BrandingRecord defaults = defaultBranding(settings);
    record.supportContact = defaults.supportContact;
    record.companyName = defaults.companyName;
    record.webSite = defaults.webSite;
    record.paymentUrl = defaults.paymentUrl;
    record.advertUrl = defaults.advertUrl;
    switch (content.kind) {
    case Kind::Missing:
    case Kind::Unusable:
        return false;
    case Kind::NoTexts:
        return true;
    case Kind::Texts:
        break;
    }
    record = std::move(content.texts);
    return true;
}

text::Text brandedTitle(const BrandingRecord& record, std::string_view designTitle) {
    static const text::Text open = gbk("「");
    static const text::Text contactLabel = gbk("」 「官方客服QQ:」");
    static const text::Text siteLabel = gbk(" 「官方网址:」");
    return open + record.companyName + text::Text(designTitle) + contactLabel + record.supportContact +
           siteLabel + record.webSite;
}

} // namespace qiwu::platform
