#include "platform/webpanes/PurchaseWindow.h"

#include "common/gui/GuiText.h"
#include "platform/webpanes/PaneLoader.h"
#include "platform/webpanes/PanePage.h"
#include "platform/webpanes/PaneProfile.h"

#include <QUrl>
#include <QWebEngineView>

namespace qiwu::platform {

PurchaseWindow::PurchaseWindow(const text::Text& supportContact, PaneProfile& profile)
    : QWidget(nullptr, Qt::Window) {
    setObjectName(QStringLiteral("PurchaseWindow"));
    setWindowTitle(QStringLiteral("自全动自助购买系统 过程中出现问题联系 官方QQ：") +
                   gui::fromGbk(supportContact));
    setGeometry(50, 50, 1024, 800);
    m_pane = new QWebEngineView(this);
    m_pane->setObjectName(QStringLiteral("PurchasePane"));
    m_pane->setGeometry(-2, -4, 1018, 772);
    m_page = &keepPaneHome(*m_pane, profile.profile(), {}, LeavingHome::RefusedForLinks);
    // A payment page is never saved: it would show a payment's state that has passed.
    m_loader = new PaneLoader(*m_pane, {QStringLiteral("购买页面"), std::nullopt});
}

void PurchaseWindow::openPage(const text::Text& paymentUrl) {
    const QUrl address(gui::fromGbk(paymentUrl));
    m_page->setHome(PaneHome::of(address));
    // The same address again is a request to load it afresh.
    m_loader->open(address);
}

} // namespace qiwu::platform
