// Where a browser pane belongs: one host and port, reached over http or https. The catalogue panes
// belong to the maker's web site; the advert and purchase panes to the host of the address they show.
#pragma once

#include "common/text/TextOps.h"

#include <QString>
#include <QUrl>

#include <utility>

namespace qiwu::platform {

// path on the maker's web site "site_host" of the settings (a host, then a port after a colon when
// it is not 80): the launcher reaches the site over http.
QUrl siteAddress(const text::Text& siteHost, const char* path);

// True for the addresses a user's web browser is given: http and https.
bool isWebAddress(const QUrl& address);

class PaneHome {
public:
    // A home of nothing: no address is at home there.
    PaneHome() = default;

    // The host and port of address, the port being its scheme's default when address names none. A home
    // of nothing unless address is a web address with a host.
    static PaneHome of(const QUrl& address);
    // The maker's web site as siteAddress reaches it.
    static PaneHome ofSite(const text::Text& siteHost);

    // True for an http or https address on this home's host and port. The port is the scheme's default
    // where the address names none, so "https://site" is not at home at "http://site": a site that moves
    // its pages to https must name that port in its host setting, or its pages go to the browser.
    bool contains(const QUrl& address) const;
    // "host:port"; empty for a home of nothing.
    QString hostAndPort() const {
        return m_host.isEmpty() ? QString() : m_host + QLatin1Char(':') + QString::number(m_port);
    }

private:
    PaneHome(QString host, int port) : m_host(std::move(host)), m_port(port) {}

    QString m_host;
    int m_port = -1;
};

} // namespace qiwu::platform
