// What a pane shows in place of a page its site did not give: a notice in the product's look that the
// site cannot be reached, or the page's saved copy with a strip saying so; both with a button that
// tries again. The texts are composed here, without a browser, so they can be checked alone.
#pragma once

#include <QString>
#include <QUrl>

namespace qiwu::platform {

// The title of the notice: the pane shows it in place of address's page.
QString offlineTitle(const QString& siteName);

// The notice for a pane whose page at address cannot be reached. siteName says what the user was
// opening ("应用中心", "购买页面"). Its script's qiwuRetry() asks address again and opens it once
// its site answers with no server error.
QString offlinePage(const QString& siteName, const QUrl& address);

// savedHtml, a copy of address's page made while it was shown (pageCopyScript), with a strip at the top
// saying that this is the saved copy and a button that tries again, and the same qiwuRetry().
QString savedCopyPage(const QString& savedHtml, const QString& siteName, const QUrl& address);

// The script whose value is the shown page as a whole document, its style sheets written into it, for
// savedCopyPage.
QString pageCopyScript();

// The ids of the notice and of the saved copy's strip.
inline constexpr const char* offlineNoticeId = "qiwu-offline";
inline constexpr const char* savedCopyStripId = "qiwu-saved-copy";

} // namespace qiwu::platform
