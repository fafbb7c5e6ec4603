// The page of a browser pane that keeps the pane at home. Where a page would take the pane's main frame
// away from home, the pane stays where it is and a web address goes to the user's web browser instead.
// No page opens a window of the launcher: what a user asks to open in a new window goes to the browser
// too, and what a page opens by itself goes nowhere.
#pragma once

#include "platform/webpanes/PaneHome.h"

#include <QWebEnginePage>

class QWebEngineProfile;
class QWebEngineView;

namespace qiwu::platform {

// Which navigations away from home a pane refuses.
enum class LeavingHome {
    // Every one: the catalogue panes, whose pages can install applications.
    Refused,
    // Only the links the user follows; the page's own redirects and form posts go on, as a payment
    // passes through the hosts of its payment service.
    RefusedForLinks,
};

class PanePage final : public QWebEnginePage {
public:
    PanePage(QWebEngineProfile& profile, PaneHome home, LeavingHome rule, QObject* parent);

    void setHome(PaneHome home) { m_home = std::move(home); }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;

private:
    PaneHome m_home;
    LeavingHome m_rule;
};

// Gives view a PanePage of its own, of profile; before anything else uses the view's page.
PanePage& keepPaneHome(QWebEngineView& view, QWebEngineProfile& profile, PaneHome home, LeavingHome rule);

} // namespace qiwu::platform
