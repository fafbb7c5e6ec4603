// The browser panes go through the same proxy as the programs' own requests. With the "proxy" setting
// it becomes the application proxy of Qt, which the panes' browser engine takes over at its start;
// without it the engine follows the environment's proxy variables as libcurl does.
#pragma once

#include <QNetworkProxy>

#include <optional>
#include <string_view>

class QAuthenticator;

namespace qiwu::platform {

// The proxy of address ("http://[user:password@]host:port", "socks5://..."; a bare "host:port" is
// HTTP); empty when it names no host or a scheme Qt has no proxy for, "https://" among them (Qt would
// send the credentials to it unencrypted).
std::optional<QNetworkProxy> paneProxyFor(std::string_view address);

// Makes the proxy of address the application proxy; does nothing for an empty or unusable address.
// Before the first pane exists.
void usePaneProxy(std::string_view address);

// Answers a proxy's request for credentials with those of the application proxy, if it has any.
void answerProxyAuthentication(QAuthenticator& authenticator);

} // namespace qiwu::platform
