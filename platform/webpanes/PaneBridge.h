// Carries the element events of a page in a browser pane to the launcher: a script in every page
// listens on the document and reports each event's element and type code over a web channel. Only a
// person's input on the maker's own pages counts: the script passes over the events a page makes itself,
// and the launcher over reports that come while the pane shows another site.
#pragma once

#include "platform/webpanes/PaneEvents.h"
#include "platform/webpanes/PaneHome.h"

#include <QObject>
#include <QString>

#include <functional>

class QWebEnginePage;
class QWebEngineView;

namespace qiwu::platform {

using PaneEventHandler = std::function<void(const PaneElement& element, PaneEventType type)>;

// The object the page's script calls; one per pane, a child of the pane's page.
class PaneHost final : public QObject {
    Q_OBJECT
public:
    // The handler hears the events of page while page shows an address at site.
    PaneHost(const QWebEnginePage& page, PaneHome site, PaneEventHandler handler, QObject* parent);

    // One event of the page: the element's id and name, and the event's type code.
    Q_INVOKABLE void report(const QString& id, const QString& name, double type);

    // The page's script has its channel: events of this document reach the handler from now on.
    Q_INVOKABLE void attach();

signals:
    void attached();
    // Every report of the page, after the handler has had it or it was passed over; tells that the
    // page's script reaches the launcher.
    void reported(const QString& id, const QString& name, PaneEventType type);

private:
    const QWebEnginePage& m_page;
    PaneHome m_site;
    PaneEventHandler m_handler;
};

// True when the page cancels the event's default action: every type but the wheel. The page cannot
// wait for the handler's answer, so it applies the answer itself.
bool paneCancelsDefault(PaneEventType type);

// The script every page of a reporting pane runs, after Qt's web channel script.
QString paneEventScript();

// Makes every page the view loads from now on report its element events, those of the user's own
// input, to handler, on this thread, while the view's main frame shows an address at site.
void reportPaneEvents(QWebEngineView& view, PaneHome site, PaneEventHandler handler);

} // namespace qiwu::platform
