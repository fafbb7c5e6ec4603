// The launcher's main window: a frameless white window with its own title strip and hide buttons,
// the page container with the five pages and the requests of its lists and panes. The start-up that
// decides whether the window is ever shown is StartFlow's.
#pragma once

#include "common/gui/MessageBoxes.h"
#include "common/state/Settings.h"
#include "common/state/StateStore.h"
#include "common/text/TextOps.h"
#include "platform/MainWindowPages.h"
#include "platform/branding/BrandingRecord.h"
#include "platform/webpanes/PaneEvents.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QListWidget;
class QStackedWidget;
class QWebEngineView;

namespace qiwu::platform {

class HyperlinkLabel;
class PanePage;
class PaneProfile;
class PurchaseWindow;
class TrayController;

// What the window works with; every reference must outlive the window.
struct ShellServices {
    state::StateStore& store;
    gui::MessageBoxes& boxes;
    // The maker's hosts and the branding keys; the two catalogue panes show the site and stay on it.
    const state::Settings& settings;
    // The application keys of the installed list's rows, in row order.
    text::TextList& catalogueKeys;
    BrandingRecord& branding;
    // Starts a program from a command line without waiting for it; false when it could not start.
    std::function<bool(std::string_view)> startProgram;
    // The browser profile of the panes; made only once the panes open (openPanes).
    PaneProfile& paneProfile;
};

// What a click on an application in a saved copy of the catalogue tells the user.
inline constexpr const char* catalogueOfflineMessage =
    "无法连接到应用中心，现在不能添加或启动应用，请检查网络连接后重试";

class MainWindow final : public QWidget {
    Q_OBJECT
public:
    // Makes the window and every control but the browser panes, which the start-up makes once it
    // knows that this launcher stays (or openPanes); placed in the centre of the screen, not shown.
    explicit MainWindow(ShellServices services);
    ~MainWindow() override;
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    // The four browser panes in their places in the window, once, empty. Only a launcher that stays
    // makes them: one that gives way or hands over makes nothing of the browser engine.
    void buildPanes();
    // Gives the catalogue panes and the advert strip their pages and loads them, once, making the panes
    // first if need be; the start-up does so when the launcher stays up as the registered one. Until
    // then the panes are empty, and the browser engine keeps nothing on disk.
    void openPanes();

    // The branding's purchase address, advert and title; the design's title is the start of the
    // branded one.
    void showBranding(const BrandingRecord& branding);
    void showTitle(const QString& title);
    // Fills the installed list from the install folder, as the refresh link does.
    void fillCatalogue();
    bool catalogueEmpty() const;
    // The window shows 15 pixels shorter than its design.
    void takeShownSize();
    // Rounds the corners of the native window, so it comes once the window keeps its native window:
    // after the panes are made, which give it a native window of another kind.
    void roundCorners();

    void showPage(MainWindowPage page);
    MainWindowPage currentPage() const;

    TrayController& tray() { return *m_tray; }

protected:
    // A press on the background, or on a label or picture box (which pass presses on), moves the window.
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void buildTitleStrip();
    void buildSidePanel();
    void buildPages();
    QWidget* pageWidget(MainWindowPage page) const;
    void onAddressEntered();
    void showAdvert(const QUrl& address);

    // The start and add requests: the list view's activated item, the panes' element events, the
    // online catalogue and back buttons.
    void onCatalogueItemActivated();
    void requestStart(const text::Text& key);
    void onPaneEvent(const PaneElement& element, PaneEventType type, PaneSource source);
    void openPurchase();
    void showOnlineCatalogue();
    void showInstalledApps();

    ShellServices m_services;
    std::unique_ptr<TrayController> m_tray;
    QLabel* m_title = nullptr;
    HyperlinkLabel* m_purchaseLink = nullptr;
    QStackedWidget* m_pages = nullptr;
    QLineEdit* m_addressBox = nullptr;
    QWidget* m_topFrame = nullptr;
    QWidget* m_advertFrame = nullptr;
    QWebEngineView* m_smallBrowser = nullptr;
    QWebEngineView* m_topApps = nullptr;
    QWebEngineView* m_advert = nullptr;
    PanePage* m_advertPage = nullptr;
    QUrl m_advertAddress;
    bool m_panesOpen = false;
    QListWidget* m_catalogueList = nullptr;
    QWebEngineView* m_cataloguePane = nullptr;
    PaneFlags m_paneFlags;
    // At most one purchase window; a second purchase request brings it back with its page reloaded.
    QPointer<PurchaseWindow> m_purchase;
    // The offset of the pointer inside the window while it is dragged by hand (no window manager move).
    std::optional<QPoint> m_dragOffset;
};

} // namespace qiwu::platform
