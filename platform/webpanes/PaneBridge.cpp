#include "platform/webpanes/PaneBridge.h"

#include "common/gui/GuiText.h"

#include <QFile>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

#include <array>
#include <utility>

namespace qiwu::platform {

namespace {

// The document events the panes report, under the names the page gives them.
struct ReportedEvent {
    const char* domName;
    PaneEventType type;
};

constexpr std::array<ReportedEvent, 13> reportedEvents{{
    {"click", PaneEventType::Click},
    {"dblclick", PaneEventType::DoubleClick},
    {"mousedown", PaneEventType::ButtonDown},
    {"mouseup", PaneEventType::ButtonUp},
    {"mousemove", PaneEventType::MouseMove},
    {"wheel", PaneEventType::Wheel},
    {"contextmenu", PaneEventType::ContextMenu},
    {"mouseover", PaneEventType::Entering},
    {"mouseout", PaneEventType::Leaving},
    {"focusin", PaneEventType::Focus},
    {"focusout", PaneEventType::FocusLoss},
    {"selectstart", PaneEventType::SelectionStart},
    {"scroll", PaneEventType::Scroll},
}};

const QString hostName = QStringLiteral("paneHost");

// The listeners go on the document in the capture phase, so they see every event before the page's
// own handlers can stop it. They run in the application's script world, out of the page's reach.
// The opening "(function () {" and the tables hostName, types and cancels come before it.
const char* const scriptBody = R"JS(
    var host = null;
    function textOf(value) { return typeof value === 'string' ? value : ''; }
    function onEvent(event) {
        var type = types[event.type];
        var element = event.srcElement || event.target;
        var id = element ? textOf(element.id) : '';
        var name = '';
        if (element) {
            name = textOf(element.name);
            if (name === '' && typeof element.getAttribute === 'function')
                name = textOf(element.getAttribute('name'));
        }
        if (cancels[event.type] && event.cancelable)
            event.preventDefault();
        // Only a person's input counts: an event the page makes itself (dispatchEvent, click()) is not
        // trusted, and no page can make it so.
        if (host && event.isTrusted)
            host.report(id, name, type);
    }
    Object.keys(types).forEach(function (domName) {
        // A listener that never cancels stays passive, so the wheel keeps scrolling at once.
        document.addEventListener(domName, onEvent, {capture: true, passive: !cancels[domName]});
    });
    // The transport may appear only after the document is made.
    function connect() {
        if (typeof qt === 'undefined' || !qt.webChannelTransport) {
            setTimeout(connect, 20);
            return;
        }
        new QWebChannel(qt.webChannelTransport, function (channel) {
            host = channel.objects[hostName];
            host.attach();
        });
    }
    connect();
})();
)JS";

} // namespace

PaneHost::PaneHost(const QWebEnginePage& page, PaneHome site, PaneEventHandler handler, QObject* parent)
    : QObject(parent), m_page(page), m_site(std::move(site)), m_handler(std::move(handler)) {}

void PaneHost::report(const QString& id, const QString& name, double type) {
    // The script sends only the codes of its table, so every code is one of the types.
    const auto code = static_cast<PaneEventType>(static_cast<long long>(type));
    // Whatever reached the main frame, a page of another site has no say over the launcher.
    if (m_handler && m_site.contains(m_page.url())) {
        m_handler({gui::toGbk(id), gui::toGbk(name)}, code);
    }
    emit reported(id, name, code);
}

void PaneHost::attach() {
    emit attached();
}

bool paneCancelsDefault(PaneEventType type) {
    return type != PaneEventType::Wheel;
}

QString paneEventScript() {
    QString types;
    QString cancels;
    for (const ReportedEvent& event : reportedEvents) {
        const QString key = QStringLiteral("'%1': ").arg(QLatin1String(event.domName));
        types += key + QString::number(static_cast<long long>(event.type)) + QStringLiteral(", ");
        cancels +=
            key + (paneCancelsDefault(event.type) ? QStringLiteral("true, ") : QStringLiteral("false, "));
    }
    QFile channelScript(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    QString script;
    if (channelScript.open(QIODevice::ReadOnly)) {
        script = QString::fromUtf8(channelScript.readAll());
    }
    script += QStringLiteral("\n(function () {\n    var hostName = '%1';\n    var types = {%2};\n"
                             "    var cancels = {%3};\n")
                  .arg(hostName, types, cancels);
    return script + QString::fromUtf8(scriptBody);
}

void reportPaneEvents(QWebEngineView& view, PaneHome site, PaneEventHandler handler) {
    QWebEnginePage* page = view.page();
    auto* channel = new QWebChannel(page);
    channel->registerObject(hostName, new PaneHost(*page, std::move(site), std::move(handler), channel));
    page->setWebChannel(channel, QWebEngineScript::ApplicationWorld);
    // A later document of the page has been seen to get no answer to its channel's first message;
    // handing the channel over afresh as each load starts lets every document connect.
    QObject::connect(page, &QWebEnginePage::loadStarted, channel, [page, channel] {
        page->setWebChannel(nullptr, QWebEngineScript::ApplicationWorld);
        page->setWebChannel(channel, QWebEngineScript::ApplicationWorld);
    });

    QWebEngineScript script;
    script.setName(QStringLiteral("qiwu-pane-events"));
    script.setSourceCode(paneEventScript());
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::ApplicationWorld);
    script.setRunsOnSubFrames(false);
    page->scripts().insert(script);
}

} // namespace qiwu::platform
