// Carries the element events of a page in a browser pane to the launcher: a script in every page
// listens on the document and reports each event's element and type code over a web channel.
#pragma once

#include "platform/requests/PaneEvents.h"

#include <QObject>
#include <QString>

#include <functional>

class QWebEngineView;

namespace qiwu::platform {

using PaneEventHandler = std::function<void(const PaneElement& element, std::int64_t type)>;

// The object the page's script calls; one per pane, a child of the pane's page.
class PaneHost final : public QObject {
    Q_OBJECT
public:
    PaneHost(PaneEventHandler handler, QObject* parent);

    // One event of the page: the element's id and name, and the event's type code.
    Q_INVOKABLE void report(const QString& id, const QString& name, double type);

    // The page's script has its channel: events of this document reach the handler from now on.
    Q_INVOKABLE void attach();

signals:
    void attached();
    // After the handler has had the event; tells that the page's script reaches the launcher.
    void reported(const QString& id, const QString& name, qint64 type);

private:
    PaneEventHandler m_handler;
};

// True when the page cancels the event's default action: every type but the wheel. The page cannot
// wait for the handler's answer, so it applies the answer itself.
bool paneCancelsDefault(std::int64_t type);

// The script every page of a reporting pane runs, after Qt's web channel script.
QString paneEventScript();

// Makes every page the view loads from now on report its element events to handler, on this thread.
void reportPaneEvents(QWebEngineView& view, PaneEventHandler handler);

} // namespace qiwu::platform
