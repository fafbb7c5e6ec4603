#include "platform/webpanes/PanePage.h"

#include "platform/webpanes/PaneProxy.h"

#include <QAuthenticator>
#include <QDesktopServices>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineView>

namespace qiwu::platform {

namespace {

void openInBrowser(const QUrl& address) {
    // Other schemes could name a local file or program; those are dropped.
    if (isWebAddress(address)) {
        QDesktopServices::openUrl(address);
    }
}

} // namespace

PanePage::PanePage(QWebEngineProfile& profile, PaneHome home, LeavingHome rule, QObject* parent)
    : QWebEnginePage(&profile, parent), m_home(std::move(home)), m_rule(rule) {
    // A request that no one takes up with openIn falls through to createWindow, which opens nothing.
    connect(this, &QWebEnginePage::newWindowRequested, this, [](QWebEngineNewWindowRequest& request) {
        if (request.isUserInitiated()) {
            openInBrowser(request.requestedUrl());
        }
    });
    connect(this, &QWebEnginePage::proxyAuthenticationRequired, this,
            [](const QUrl&, QAuthenticator* authenticator, const QString&) {
                answerProxyAuthentication(*authenticator);
            });
}

bool PanePage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
    // Frames inside the page (adverts) may show any site: the launcher only hears the main frame.
    if (!isMainFrame || m_home.contains(url)) {
        return true;
    }
    // The document the launcher itself gives the pane in place of a page (PaneLoader's stand-ins); a
    // page cannot type an address.
    if (type == NavigationTypeTyped && url.scheme() == QLatin1String("data")) {
        return true;
    }
    if (m_rule == LeavingHome::RefusedForLinks && type != NavigationTypeLinkClicked) {
        return true;
    }
    openInBrowser(url);
    return false;
}

QWebEnginePage* PanePage::createWindow(WebWindowType) {
    return nullptr;
}

PanePage& keepPaneHome(QWebEngineView& view, QWebEngineProfile& profile, PaneHome home, LeavingHome rule) {
    auto* page = new PanePage(profile, std::move(home), rule, &view);
    // The view deletes the page it made itself and leaves this one to its parent, the view.
    view.setPage(page);
    return *page;
}

} // namespace qiwu::platform
