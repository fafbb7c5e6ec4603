// The window that shows the maker's payment page, a top-level window of its own. A link the user
// follows off the payment page's host opens in the user's web browser.
#pragma once

#include "common/text/TextOps.h"

#include <QWidget>

class QWebEngineView;

namespace qiwu::platform {

class PaneLoader;
class PanePage;
class PaneProfile;

class PurchaseWindow final : public QWidget {
    Q_OBJECT
public:
    // The caption names supportContact (GBK) for help during a purchase. Not shown yet. The pane's page
    // is of profile's, which must outlive the window.
    PurchaseWindow(const text::Text& supportContact, PaneProfile& profile);

    // Loads paymentUrl (GBK) afresh in the pane.
    void openPage(const text::Text& paymentUrl);

    QWebEngineView& pane() { return *m_pane; }

private:
    QWebEngineView* m_pane = nullptr;
    PanePage* m_page = nullptr;
    PaneLoader* m_loader = nullptr;
};

} // namespace qiwu::platform
