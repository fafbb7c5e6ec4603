// The launcher's main window: a frameless white window with its own title strip and hide buttons,
// the page container with the five pages, and the start-up work that decides, before the window is
// first shown, whether this launcher stays up, hands over to the updater or gives way to a running
// copy.
#pragma once

#include "common/gui/MessageBoxes.h"
#include "common/state/Settings.h"
#include "common/state/StateStore.h"
#include "common/text/TextOps.h"
#include "platform/branding/BrandingRecord.h"
#include "platform/shell/StartDecision.h"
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

// What the window works with; every reference must outlive the window and any bootstrap window it
// shows.
struct ShellServices {
    state::StateStore& store;
    gui::MessageBoxes& boxes;
    // The maker's hosts and the branding keys; the two catalogue panes show the site and stay on it.
    const state::Settings& settings;
    // The application keys of the installed list's rows, in row order.
    text::TextList& catalogueKeys;
    BrandingRecord& branding;
    text::Text programFileName; // the launcher's own file name, kept at start
    text::Text argumentsText;   // the launcher's command line after the program path
    // Starts a program from a command line without waiting for it; false when it could not start.
    std::function<bool(std::string_view)> startProgram;
    // The browser profile of the panes; made only once the panes open (openPanes).
    PaneProfile& paneProfile;
};

enum class StartOutcome { Stay, End };

// What a click on an application in a saved copy of the catalogue tells the user.
inline constexpr const char* catalogueOfflineMessage =
    "无法连接到应用中心，现在不能添加或启动应用，请检查网络连接后重试";

class MainWindow final : public QWidget {
    Q_OBJECT
public:
    // Makes the window and every control but the browser panes, which the start-up work makes once it
    // knows that this launcher stays (or openPanes); placed in the centre of the screen, not shown.
    explicit MainWindow(ShellServices services);
    ~MainWindow() override;
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    // The start-up work, once, before the window is first shown. End: this process is to end with
    // exit code 0 without showing the window (a running copy was found, or the updater took over).
    StartOutcome onMainWindowCreated();

    // Gives the catalogue panes and the advert strip their pages and loads them, once, making the panes
    // first if need be; the start-up work does so when the launcher stays up as the registered one.
    // Until then the panes are empty, and the browser engine keeps nothing on disk.
    void openPanes();

    // True once the bootstrap window has asked the program to end. The request may come while a
    // message box of the start-up runs its own event loop, which the request ends instead of the
    // program's; the start routine then must not enter the message loop at all.
    bool endRequested() const { return m_endRequested; }

    // The page container's pages.
    enum Page { SmallBrowser = 0, Empty = 1, OnlineCatalogue = 2, InstalledApps = 3, LoadingNotice = 4 };

protected:
    // A press on the background, or on a label or picture box (which pass presses on), moves the window.
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void buildTitleStrip();
    void buildSidePanel();
    void buildPages();
    // The four browser panes in their places in the window, once. The start-up work makes them only
    // when this launcher stays: one that gives way or hands over makes nothing of the browser engine.
    void buildPanes();
    void onAddressEntered();
    // Follows the path that the start took for this launcher's own start (not GiveWay).
    StartOutcome follow(StartPath path);
    void showBootstrap();
    void showAdvert(const QUrl& address);

    // The start and add requests: the list view's activated item, the panes' element events, the
    // online catalogue and back buttons.
    void onCatalogueItemActivated();
    void requestStart(const text::Text& key);
    void onPaneEvent(const PaneElement& element, std::int64_t type, PaneSource source);
    void openPurchase();
    void showOnlineCatalogue();
    void showInstalledApps();

    ShellServices m_services;
    std::unique_ptr<TrayController> m_tray;
    bool m_endRequested = false;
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
