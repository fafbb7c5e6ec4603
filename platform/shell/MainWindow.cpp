#include "platform/shell/MainWindow.h"

#include "common/gui/GuiText.h"
#include "platform/branding/BrandingRecord.h"
#include "platform/catalogue/CatalogueView.h"
#include "platform/desktop/DesktopWindows.h"
#include "platform/desktop/LauncherLog.h"
#include "platform/desktop/TrayController.h"
#include "platform/shell/PictureWidgets.h"
#include "platform/webpanes/PaneBridge.h"
#include "platform/webpanes/PaneLoader.h"
#include "platform/webpanes/PanePage.h"
#include "platform/webpanes/PaneProfile.h"
#include "platform/webpanes/PurchaseWindow.h"
#include "platform/webpanes/RequestStart.h"
#include "platform/webpanes/SavedCopies.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QWebEngineView>
#include <QWindow>

// Resources of a static library are registered by hand, from the global namespace, once.
static void initShellResources() {
    static const bool registered = [] {
        Q_INIT_RESOURCE(shell);
        return true;
    }();
    static_cast<void>(registered);
}

namespace qiwu::platform {

namespace {

const QColor stripGreen(0x2e, 0x9e, 0x6b);
const QColor paleGreen(0xe8, 0xf6, 0xef);

const char* const designTitle = "栖梧卖家必备应用平台 V1.5";

// A child control of the design: its name, place and size in its parent.
template <typename Widget> Widget* placed(Widget* widget, const char* name, QRect geometry) {
    widget->setObjectName(QString::fromUtf8(name));
    widget->setGeometry(geometry);
    return widget;
}

QLabel* label(QWidget* parent, const char* name, QRect geometry, const char* text = "") {
    return placed(new QLabel(QString::fromUtf8(text), parent), name, geometry);
}

void fill(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

// What the panes of the maker's site are called in their notices.
const char* const siteName = "应用中心";

// The catalogue's pages on the maker's site: the featured list, the catalogue pane's first page, and
// the page the catalogue button opens.
const char* const featuredPath = "/topapp";
const char* const firstCataloguePath = "/csapp";
const char* const cataloguePath = "/app";

// The copies of the catalogue pages, and of no other page of the site.
SavedCopies catalogueCopies(const PaneProfile& profile, const PaneHome& site) {
    return SavedCopies(profile.folder() + "\\" + savedCopiesFolderName, site,
                       {QString::fromUtf8(featuredPath), QString::fromUtf8(firstCataloguePath),
                        QString::fromUtf8(cataloguePath)});
}

// Gives a catalogue pane its page, kept on the maker's site and reporting its element events there to
// handler, and its loader, which keeps copies of the catalogue for when the site cannot be reached.
PaneLoader& openCataloguePane(QWebEngineView& view, PaneProfile& profile, const PaneHome& site,
                              PaneEventHandler handler) {
    keepPaneHome(view, profile.profile(), site, LeavingHome::Refused);
    reportPaneEvents(view, site, std::move(handler));
    return *new PaneLoader(view, {QString::fromUtf8(siteName), catalogueCopies(profile, site)});
}

// Whether the pane shows a stand-in of its own in place of a page its site gave.
bool standsIn(const QWebEngineView& pane) {
    const PaneLoader* loader = PaneLoader::of(pane);
    return loader && loader->showing() != PaneLoader::Showing::Page;
}

// Notes in the launcher's log when the online catalogue came up, and when the site could not be reached
// and the user saw a stand-in instead: the first thing to look at when a user finds no applications.
void logCataloguePages(PaneLoader& loader) {
    QObject::connect(&loader, &PaneLoader::pageLoaded, &loader, [](const QUrl& address) {
        logLauncherEvent("catalogue", "page loaded " + address.toString(QUrl::FullyEncoded).toStdString());
    });
    QObject::connect(&loader, &PaneLoader::standingIn, &loader, [&loader] {
        logLauncherEvent("catalogue", loader.showing() == PaneLoader::Showing::SavedCopy
                                          ? "site not reached, showing the saved copy"
                                          : "site not reached, showing the notice");
    });
}

struct CallbackActions final : PaneRequestActions {
    std::function<void(const text::Text&)> start;
    std::function<void()> fill;
    std::function<void()> purchase;
    std::function<void()> offline;

    void requestStart(const text::Text& key) override { start(key); }
    void fillCatalogue() override { fill(); }
    void openPurchase() override { purchase(); }
    void tellSiteOffline() override { offline(); }
};

} // namespace

MainWindow::MainWindow(ShellServices services)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), m_services(std::move(services)) {
    initShellResources();
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(QStringLiteral("栖梧应用平台"));
    setWindowIcon(QIcon(QStringLiteral(":/shell/window-icon.png")));
    fill(this, Qt::white);
    resize(1024, 658);

    buildTitleStrip();
    buildSidePanel();
    buildPages();
    // Back from the tray, the window shows the installed applications.
    m_tray = std::make_unique<TrayController>(*this, m_services.store, m_services.boxes,
                                              [this] { showPage(MainWindowPage::InstalledApps); });

    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - rect().center());
    }
}

MainWindow::~MainWindow() {
    // The purchase window has no owner window; it goes with the launcher's. The tray icon goes with
    // its controller.
    delete m_purchase.data();
}

void MainWindow::buildTitleStrip() {
    QLabel* strip = label(this, "标签1", {0, 0, 1028, 45});
    fill(strip, stripGreen);

    m_title = label(this, "_标题", {16, 8, 832, 32}, designTitle);
    QFont titleFont = m_title->font();
    titleFont.setPixelSize(15);
    titleFont.setBold(true);
    m_title->setFont(titleFont);
    m_title->setStyleSheet(QStringLiteral("color: white; background: transparent;"));

    m_purchaseLink =
        placed(new HyperlinkLabel(QStringLiteral("自助购买"), this), "_自助购买", {898, 17, 73, 23});
    m_purchaseLink->setStyleSheet(QStringLiteral("color: #fff6c8;"));

    auto* hideTop = placed(new PictureButton(shellPicture(QStringLiteral("hide-cross.png")), this),
                           "图形按钮2", {979, 1, 44, 43});
    auto* hideSide = placed(new PictureButton(shellPicture(QStringLiteral("hide-dash.png")), this),
                            "图形按钮1", {977, 49, 45, 43});
    connect(hideTop, &QAbstractButton::clicked, this, [this] { hideToTray(*this); });
    connect(hideSide, &QAbstractButton::clicked, this, [this] { hideToTray(*this); });
}

void MainWindow::buildSidePanel() {
    auto* loadApps = placed(new PictureButton(shellPicture(QStringLiteral("load-apps.png")), this),
                            "图形按钮3", {819, 47, 202, 78});
    connect(loadApps, &QAbstractButton::clicked, this, &MainWindow::showOnlineCatalogue);
    placed(new PictureBox(this, shellPicture(QStringLiteral("top-apps.png"))), "图片框5",
           {819, 127, 202, 73});
    m_topFrame = placed(new PictureBox(this), "图片框2", {819, 193, 207, 431});
    // The second hide button lies on the catalogue button's corner; it stays reachable above it.
    findChild<QWidget*>(QStringLiteral("图形按钮1"))->raise();
}

void MainWindow::buildPages() {
    m_pages = placed(new QStackedWidget(this), "选择夹1", {0, 47, 812, 588});
    for (int i = 0; i <= pageIndex(MainWindowPage::LoadingNotice); ++i) {
        m_pages->addWidget(new QWidget(m_pages));
    }

    // Small browser, for the maker's own trials.
    QWidget* smallBrowser = pageWidget(MainWindowPage::SmallBrowser);
    m_addressBox = placed(new QLineEdit(smallBrowser), "编辑框1", {8, 9, 809, 32});
    placed(new QPushButton(QStringLiteral("打开"), smallBrowser), "按钮1", {825, 8, 72, 32});
    connect(m_addressBox, &QLineEdit::returnPressed, this, &MainWindow::onAddressEntered);

    QWidget* onlineCatalogue = pageWidget(MainWindowPage::OnlineCatalogue);
    fill(label(onlineCatalogue, "标签2", {0, 0, 833, 32}), paleGreen);
    label(onlineCatalogue, "透明标签2", {16, 4, 382, 22}, "应用列表(点击自动下载添加)   大量应用即将上线！")
        ->setStyleSheet(QStringLiteral("color: #1d6e4b; background: transparent;"));
    auto* back = placed(new PictureButton(shellPicture(QStringLiteral("back.png")), onlineCatalogue),
                        "图形按钮4", {728, 0, 83, 31});
    connect(back, &QAbstractButton::clicked, this, &MainWindow::showInstalledApps);

    QWidget* installedApps = pageWidget(MainWindowPage::InstalledApps);
    m_advertFrame = placed(new PictureBox(installedApps), "图片框3", {10, 2, 814, 87});
    auto* listFrame = placed(new PictureBox(installedApps), "图片框1", {11, 87, 811, 494});
    label(listFrame, "标签4", {-2, 0, 755, 36},
          "    亲 你的已安装的应用双击可直接启动 | 想退出平台，右击右下角的托盘图标 ");
    label(listFrame, "标签5", {460, 8, 278, 24}, "提示:如需添加应用请点击右上角的 加载应用")
        ->setStyleSheet(QStringLiteral("color: #888888;"));
    auto* refresh =
        placed(new HyperlinkLabel(QStringLiteral("刷新"), listFrame), "超级链接框1", {753, 3, 46, 32});
    m_catalogueList = placed(new QListWidget(listFrame), "超级列表框1", {-1, 51, 810, 435});
    configureCatalogueList(*m_catalogueList);
    // Double-click or Enter.
    connect(m_catalogueList, &QListWidget::itemActivated, this, &MainWindow::onCatalogueItemActivated);
    connect(refresh, &HyperlinkLabel::pressed, this, &MainWindow::fillCatalogue);

    QLabel* notice =
        label(pageWidget(MainWindowPage::LoadingNotice), "标签3", {113, 200, 560, 136},
              "正在加载应用...\r\n\r\n如没有弹出应用可能是你的杀毒软件或者防火墙拦截请关闭后重试");
    notice->setWordWrap(true);

    showPage(MainWindowPage::SmallBrowser);
}

QWidget* MainWindow::pageWidget(MainWindowPage page) const {
    return m_pages->widget(pageIndex(page));
}

void MainWindow::showPage(MainWindowPage page) {
    m_pages->setCurrentIndex(pageIndex(page));
}

MainWindowPage MainWindow::currentPage() const {
    return static_cast<MainWindowPage>(m_pages->currentIndex());
}

void MainWindow::buildPanes() {
    if (m_topApps) {
        return;
    }
    m_topApps = placed(new QWebEngineView(m_topFrame), "超文本界面框2", {-11, -9, 258, 474});
    m_smallBrowser = placed(new QWebEngineView(pageWidget(MainWindowPage::SmallBrowser)), "超文本浏览框1",
                            {8, 43, 804, 527});
    m_smallBrowser->setUrl(QUrl(QStringLiteral("about:blank")));
    // Above the catalogue page's strip, which it overlaps, as the last of the page's controls.
    m_cataloguePane = placed(new QWebEngineView(pageWidget(MainWindowPage::OnlineCatalogue)), "超文本界面框1",
                             {-2, 25, 830, 542});
    m_advert = placed(new QWebEngineView(m_advertFrame), "_广告", {-3, -5, 838, 93});
}

void MainWindow::openPanes() {
    if (m_panesOpen) {
        return;
    }
    buildPanes();
    m_panesOpen = true;
    PaneProfile& profile = m_services.paneProfile;
    const text::Text& siteHost = m_services.settings.siteHost;
    const PaneHome site = PaneHome::ofSite(siteHost);
    openCataloguePane(*m_topApps, profile, site, [this](const PaneElement& element, PaneEventType type) {
        onPaneEvent(element, type, {.purchaseAllowed = false, .standingIn = standsIn(*m_topApps)});
    }).open(siteAddress(siteHost, featuredPath));
    PaneLoader& catalogue = openCataloguePane(
        *m_cataloguePane, profile, site, [this](const PaneElement& element, PaneEventType type) {
            onPaneEvent(element, type, {.purchaseAllowed = true, .standingIn = standsIn(*m_cataloguePane)});
        });
    logCataloguePages(catalogue);
    catalogue.open(siteAddress(siteHost, firstCataloguePath));
    // Its home is the advert's host, known once the branding is loaded.
    m_advertPage = &keepPaneHome(*m_advert, profile.profile(), {}, LeavingHome::RefusedForLinks);
    new PaneLoader(*m_advert, {QString::fromUtf8(siteName), std::nullopt});
    if (!m_advertAddress.isEmpty()) {
        showAdvert(m_advertAddress);
    }
}

void MainWindow::showAdvert(const QUrl& address) {
    m_advertAddress = address;
    if (m_panesOpen) {
        m_advertPage->setHome(PaneHome::of(address));
        PaneLoader::of(*m_advert)->open(address);
    }
}

void MainWindow::onAddressEntered() {
    // The typed text unchanged: no scheme is guessed or added.
    m_smallBrowser->setUrl(QUrl(m_addressBox->text()));
}

void MainWindow::onCatalogueItemActivated() {
    int row = -1;
    for (const QModelIndex& index : m_catalogueList->selectionModel()->selectedIndexes()) {
        if (row < 0 || index.row() < row) {
            row = index.row();
        }
    }
    // No selected row, or one the keys do not cover, asks for nothing.
    const text::TextList& keys = m_services.catalogueKeys;
    if (row >= 0 && static_cast<std::size_t>(row) < keys.size()) {
        requestStart(keys[static_cast<std::size_t>(row)]);
    }
}

void MainWindow::requestStart(const text::Text& key) {
    logLauncherEvent("request " + key, "start or install");
    state::StateStore& store = m_services.store;
    platform::requestStart(key, {.store = store,
                                 .cataloguePane = *m_cataloguePane,
                                 .pages = *m_pages,
                                 .isLiveWindow =
                                     [&store](os::WindowHandle window) {
                                         return isWindowOfInstall(window, store, os::ThisProcess::Counts);
                                     },
                                 .restoreWindow = [](os::WindowHandle window) { restoreWindow(window); },
                                 .startProgram = m_services.startProgram});
}

void MainWindow::onPaneEvent(const PaneElement& element, PaneEventType type, PaneSource source) {
    CallbackActions actions;
    actions.start = [this](const text::Text& key) { requestStart(key); };
    actions.fill = [this] { fillCatalogue(); };
    actions.purchase = [this] { openPurchase(); };
    actions.offline = [this] {
        m_services.boxes.show({.message = QString::fromUtf8(catalogueOfflineMessage),
                               .title = QString::fromUtf8(siteName),
                               .icon = gui::BoxIcon::Information});
    };
    // The page has already applied the decision to the event's default action itself.
    static_cast<void>(handlePaneEvent(m_paneFlags, element, type, source, actions));
}

void MainWindow::openPurchase() {
    if (!m_purchase) {
        m_purchase = new PurchaseWindow(m_services.branding.supportContact, m_services.paneProfile);
        m_purchase->setAttribute(Qt::WA_DeleteOnClose);
    }
    m_purchase->openPage(m_services.branding.paymentUrl);
    m_purchase->show();
    m_purchase->raise();
    m_purchase->activateWindow();
}

void MainWindow::showOnlineCatalogue() {
    // Asked for while the updater is fetched, the catalogue is the first the panes show.
    openPanes();
    PaneLoader::of(*m_cataloguePane)->open(siteAddress(m_services.settings.siteHost, cataloguePath));
    m_cataloguePane->setFocus();
    m_paneFlags.armed = false;
    showPage(MainWindowPage::OnlineCatalogue);
}

void MainWindow::showInstalledApps() {
    showPage(MainWindowPage::InstalledApps);
    fillCatalogue();
}

void MainWindow::fillCatalogue() {
    platform::fillCatalogue(*m_catalogueList, m_services.catalogueKeys);
}

bool MainWindow::catalogueEmpty() const {
    return m_catalogueList->count() == 0;
}

void MainWindow::showBranding(const BrandingRecord& branding) {
    m_purchaseLink->setAddress(QUrl(gui::fromGbk(branding.paymentUrl)));
    showAdvert(QUrl(gui::fromGbk(branding.advertUrl)));
    // The branded title is composed from the branding file's texts, in GBK like them.
    m_title->setText(gui::fromGbk(brandedTitle(branding, gui::toGbk(m_title->text()))));
}

void MainWindow::showTitle(const QString& title) {
    m_title->setText(title);
}

void MainWindow::takeShownSize() {
    resize(width(), height() - 15);
}

void MainWindow::roundCorners() {
    roundWindow(*this, 5);
}

void MainWindow::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // The window manager moves the window when it can; otherwise it follows the pointer by hand.
    if (windowHandle() == nullptr || !windowHandle()->startSystemMove()) {
        m_dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
    }
    event->accept();
}

void MainWindow::mouseMoveEvent(QMouseEvent* event) {
    if (m_dragOffset && (event->buttons() & Qt::LeftButton)) {
        move(event->globalPosition().toPoint() - *m_dragOffset);
    }
    QWidget::mouseMoveEvent(event);
}

void MainWindow::mouseReleaseEvent(QMouseEvent* event) {
    m_dragOffset.reset();
    QWidget::mouseReleaseEvent(event);
}

} // namespace qiwu::platform
