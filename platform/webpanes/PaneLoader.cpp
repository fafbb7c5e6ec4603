#include "platform/webpanes/PaneLoader.h"

#include "platform/webpanes/OfflinePage.h"

#include <QPointer>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>

namespace qiwu::platform {

namespace {

// The engine's code of a navigation that was cancelled, by a newer one or by the pane itself.
constexpr int abortedLoad = -3;

// Whether the site did not give the page: a failure of the network or a server error. A site that
// answers with a page of its own (404 included) gave one; so did a load cancelled for another.
bool siteFailed(const QWebEngineLoadingInfo& info) {
    if (info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain) {
        return info.errorCode() >= 500;
    }
    return info.status() == QWebEngineLoadingInfo::LoadFailedStatus &&
           !(info.errorDomain() == QWebEngineLoadingInfo::InternalErrorDomain &&
             info.errorCode() == abortedLoad);
}

} // namespace

PaneLoader::PaneLoader(QWebEngineView& view, PaneStandIn standIn)
    : QObject(&view), m_view(view), m_standIn(std::move(standIn)) {
    setObjectName(QStringLiteral("PaneLoader"));
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &PaneLoader::tryAgain);
    connect(view.page(), &QWebEnginePage::loadingChanged, this, &PaneLoader::onLoadingChanged);
}

PaneLoader* PaneLoader::of(const QWebEngineView& view) {
    return view.findChild<PaneLoader*>(QStringLiteral("PaneLoader"), Qt::FindDirectChildrenOnly);
}

void PaneLoader::open(const QUrl& address) {
    m_retry.stop();
    const bool same = address == m_address;
    m_address = address;
    // A reload right after a new address would cancel that navigation and reload the old page, so a
    // new address is loaded as such, and a stand-in is left for the real page.
    if (same && m_showing == Showing::Page && m_view.url() == address) {
        m_view.reload();
    } else {
        m_view.setUrl(address);
    }
}

void PaneLoader::onLoadingChanged(const QWebEngineLoadingInfo& info) {
    if (m_loadingOwn) {
        if (info.status() != QWebEngineLoadingInfo::LoadStartedStatus) {
            m_loadingOwn = false;
        }
        return;
    }
    if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus) {
        // The stand-in's own retry, or a link: whatever comes of it says how the site is.
        m_retry.stop();
    } else if (siteFailed(info)) {
        m_address = info.url();
        standIn();
    } else if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus) {
        m_showing = Showing::Page;
        m_pause.reset();
        if (m_standIn.copies && m_standIn.copies->keeps(info.url())) {
            saveCopy(info.url());
        }
        emit pageLoaded(info.url());
    }
}

void PaneLoader::standIn() {
    const std::optional<QString> copy = m_standIn.copies ? m_standIn.copies->read(m_address) : std::nullopt;
    m_showing = copy ? Showing::SavedCopy : Showing::Notice;
    m_loadingOwn = true;
    // The base address makes the stand-in a page of the site: its retry may ask the site, and the
    // pane's home and its reports stay as they were.
    m_view.setHtml(copy ? savedCopyPage(*copy, m_standIn.siteName, m_address)
                        : offlinePage(m_standIn.siteName, m_address),
                   m_address);
    m_retry.start(m_pause.next());
    emit standingIn();
}

void PaneLoader::tryAgain() {
    // The stand-in asks the site without leaving the screen, and opens the page once the site answers.
    m_view.page()->runJavaScript(QStringLiteral("typeof qiwuRetry === 'function' && qiwuRetry(false)"));
    m_retry.start(m_pause.next());
}

void PaneLoader::saveCopy(const QUrl& address) {
    const QPointer<PaneLoader> self(this);
    const auto save = [self, address](const QVariant& value) {
        // A page that goes answers its pending scripts with nothing, while its view may be going too:
        // an empty answer touches nothing.
        const QByteArray html = value.toString().toUtf8();
        if (!self || html.isEmpty()) {
            return;
        }
        // The pane may have gone on to another page before the script ran: that is no copy of this.
        if (self->m_view.url() == address) {
            self->m_standIn.copies->save(address, html);
        }
    };
    m_view.page()->runJavaScript(pageCopyScript(), QWebEngineScript::ApplicationWorld, save);
}

} // namespace qiwu::platform
