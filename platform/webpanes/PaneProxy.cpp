#include "platform/webpanes/PaneProxy.h"

#include <QAuthenticator>
#include <QUrl>

namespace qiwu::platform {

std::optional<QNetworkProxy> paneProxyFor(std::string_view address) {
    QString text = QString::fromUtf8(address.data(), static_cast<qsizetype>(address.size())).trimmed();
    if (!text.contains(QStringLiteral("://"))) {
        text.prepend(QStringLiteral("http://"));
    }
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) {
        return std::nullopt;
    }
    const QString scheme = url.scheme().toLower();
    QNetworkProxy proxy;
    // Qt speaks to an HTTP proxy in plain text: a proxy that expects TLS ("https://") would get the
    // credentials in the clear, so the panes go without it.
    if (scheme == QStringLiteral("http")) {
        proxy.setType(QNetworkProxy::HttpProxy);
    } else if (scheme.startsWith(QStringLiteral("socks5"))) {
        proxy.setType(QNetworkProxy::Socks5Proxy);
    } else {
        return std::nullopt;
    }
    proxy.setHostName(url.host());
    proxy.setPort(static_cast<quint16>(url.port(1080)));
    proxy.setUser(url.userName());
    proxy.setPassword(url.password());
    return proxy;
}

void usePaneProxy(std::string_view address) {
    if (const std::optional<QNetworkProxy> proxy = paneProxyFor(address)) {
        QNetworkProxy::setApplicationProxy(*proxy);
    }
}

void answerProxyAuthentication(QAuthenticator& authenticator) {
    const QNetworkProxy proxy = QNetworkProxy::applicationProxy();
    if (!proxy.user().isEmpty()) {
        authenticator.setUser(proxy.user());
        authenticator.setPassword(proxy.password());
    }
}

} // namespace qiwu::platform
