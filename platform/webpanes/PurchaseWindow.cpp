#include "platform/webpanes/PurchaseWindow.h"

#include "common/gui/GuiText.h"
#include "platform/webpanes/PanePage.h"

#include <QUrl>
#include <QWebEngineView>

namespace qiwu::platform {

PurchaseWindow::PurchaseWindow(const text::Text& supportContact) : QWidget(nullptr, Qt::Window) {
    setObjectName(QStringLiteral("PurchaseWindow"));
    setWindowTitle(QStringLiteral("自全动自助购买系统 过程中出现问题联系 官方QQ：") +
                   gui::fromGbk(supportContact));
    setGeometry(50, 50, 1024, 800);
    m_pane = new QWebEngineView(this);
    m_pane->setObjectName(QStringLiteral("PurchasePane"));
    m_pane->setGeometry(-2, -4, 1018, 772);
    m_page = &keepPaneHome(*m_pane, {}, LeavingHome::RefusedForLinks);
}

void PurchaseWindow::openPage(const text::Text& paymentUrl) {
    const QUrl address(gui::fromGbk(paymentUrl));
    m_page->setHome(PaneHome::of(address));
    // The same address again is a request to load it afresh.
    if (m_pane->url() == address) {
        m_pane->reload();
    } else {
        m_pane->setUrl(address);
    }
}

} // namespace qiwu::platform
