// Loads the pages of a browser pane and stands in for them while their site cannot be reached. When a
// load fails (no network, a name not found, a refused connection, a server error 5xx) the pane shows,
// in place of the engine's own error page, the page's saved copy marked as such when it keeps copies
// and has one, or otherwise a notice (OfflinePage.h); it then asks the site again after growing pauses
// (RetryPause) and opens the real page as soon as the site answers.
#pragma once

#include "platform/webpanes/RetryPause.h"
#include "platform/webpanes/SavedCopies.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <optional>

class QWebEngineLoadingInfo;
class QWebEngineView;

namespace qiwu::platform {

// What the pane stands in with.
struct PaneStandIn {
    // What the user was opening, in the notice ("应用中心").
    QString siteName;
    // The copies of the pages the pane saves as it shows them, to show in their place when their site
    // cannot be reached; none for a pane that keeps no copies.
    std::optional<SavedCopies> copies;
};

class PaneLoader final : public QObject {
    Q_OBJECT
public:
    // What the pane shows now.
    enum class Showing { Page, Notice, SavedCopy };

    // A child of view; view's page must be the one it keeps (set before).
    PaneLoader(QWebEngineView& view, PaneStandIn standIn);

    // Opens address in the pane: loaded afresh when the pane shows it already, or stands in for it.
    void open(const QUrl& address);

    Showing showing() const { return m_showing; }

    // The loader of view, if it has one.
    static PaneLoader* of(const QWebEngineView& view);

signals:
    // The site gave the page at address and the pane shows it.
    void pageLoaded(const QUrl& address);
    // The pane now shows a notice or a saved copy in place of its page.
    void standingIn();

private:
    void onLoadingChanged(const QWebEngineLoadingInfo& info);
    void standIn();
    void tryAgain();
    void saveCopy(const QUrl& address);

    QWebEngineView& m_view;
    PaneStandIn m_standIn;
    QUrl m_address;
    Showing m_showing = Showing::Page;
    // Set while the pane loads a stand-in of ours, whose loading says nothing of the site.
    bool m_loadingOwn = false;
    RetryPause m_pause;
    QTimer m_retry;
};

} // namespace qiwu::platform
