#include "platform/webpanes/PaneHome.h"

#include "common/gui/GuiText.h"

namespace qiwu::platform {

namespace {

// The port an address reaches: its own, or its scheme's default.
int portOf(const QUrl& address) {
    return address.port(address.scheme() == QLatin1String("https") ? 443 : 80);
}

} // namespace

QUrl siteAddress(const text::Text& siteHost, const char* path) {
    return QUrl(QStringLiteral("http://") + gui::fromGbk(siteHost) + QString::fromUtf8(path));
}

bool isWebAddress(const QUrl& address) {
    // QUrl keeps schemes in lower case.
    return address.isValid() &&
           (address.scheme() == QLatin1String("http") || address.scheme() == QLatin1String("https"));
}

PaneHome PaneHome::of(const QUrl& address) {
    if (!isWebAddress(address) || address.host().isEmpty()) {
        return {};
    }
    return {address.host(), portOf(address)};
}

PaneHome PaneHome::ofSite(const text::Text& siteHost) {
    return of(siteAddress(siteHost, "/"));
}

bool PaneHome::contains(const QUrl& address) const {
    // QUrl keeps host names in lower case, so equal hosts compare equal as text.
    return !m_host.isEmpty() && isWebAddress(address) && address.host() == m_host &&
           portOf(address) == m_port;
}

} // namespace qiwu::platform
