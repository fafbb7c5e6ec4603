#include "common/gui/GuiText.h"
#include "common/gui/UiLanguage.h"
#include "common/state/Settings.h"
#include "common/state/StateStore.h"
#include "common/text/CommandLine.h"
#include "platform/branding/BrandingRecord.h"
#include "platform/shell/MainWindow.h"
#include "platform/shell/StartFlow.h"
#include "platform/webpanes/OfflinePage.h"
#include "platform/webpanes/PaneBridge.h"
#include "platform/webpanes/PaneLoader.h"
#include "platform/webpanes/PaneProfile.h"
#include "platform/webpanes/PurchaseWindow.h"
#include "platform/webpanes/SavedCopies.h"
#include "tests/common/http/LoopbackServer.h"
#include "tests/support/LoopbackPort.h"
#include "tests/support/RecordingBoxes.h"
#include "tests/support/TempFolder.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QListWidget>
#include <QMouseEvent>
#include <QStackedWidget>
#include <QWebEngineView>
#include <QWheelEvent>
#include <QtTest>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace fs = std::filesystem;

namespace qiwu::platform {

namespace {

// The longest wait for the browser engine to answer; a wait ends as soon as the answer comes. Under
// the sanitizers on a busy machine the engine takes seconds over what it does at once otherwise.
constexpr int engineAnswerMs = 20000;

// Three elements at fixed places: an application to add (its key the element's ID), the purchase
// element and a plain link, over a page long enough to scroll; extra goes at the end of the body.
std::string cataloguePage(const std::string& extra = {}, const std::string& applicationId = "notes") {
    return R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><style>
body { margin: 0; height: 4000px; }
.box { position: absolute; left: 10px; width: 200px; height: 40px; display: block; }
</style></head><body>
)" +
           std::string("<a class=\"box\" style=\"top: 10px\" id=\"" + applicationId +
                       "\" name=\"ryx\" href=\"/followed\">便签记事本</a>") +
           R"(
<div class="box" style="top: 70px" id="pay" name="ryxpay">立即开通</div>
<a class="box" style="top: 130px" href="/followed">普通链接</a>
)" + extra +
           "</body></html>";
}

// A page of the maker's site with nothing on it to click.
const char* const blankPage = R"(<!DOCTYPE html>
<html><body style="margin: 0; height: 4000px"></body></html>)";

const QPoint onNotes(60, 30);
const QPoint onPay(60, 90);
const QPoint onPlainLink(60, 150);
const QPoint onNothing(400, 300);

using Report = std::tuple<QString, QString, PaneEventType>;

// A web host on a loopback port of its own (or on the port given, where nothing listens yet): the
// catalogue page at every path a test gives no page, redirect or status of its own; it notes the paths
// it is asked for.
class TestSite {
public:
    explicit TestSite(int port = 0) {
        m_server.server().Get(R"(/.*)", [this](const httplib::Request& request, httplib::Response& response) {
            const std::lock_guard lock(m_mutex);
            m_paths.push_back(request.path);
            m_languages[request.path] = request.get_header_value("Accept-Language");
            if (const auto status = m_statuses.find(request.path); status != m_statuses.end()) {
                response.status = status->second;
                response.set_content("<html><body>busy</body></html>", "text/html");
            } else if (const auto redirect = m_redirects.find(request.path); redirect != m_redirects.end()) {
                response.set_redirect(redirect->second);
            } else if (const auto page = m_pages.find(request.path); page != m_pages.end()) {
                response.set_content(page->second, "text/html; charset=utf-8");
            } else {
                response.set_content(cataloguePage(), "text/html; charset=utf-8");
            }
        });
        // One request per connection, so the server stops at once at the end instead of waiting out the
        // browser's idle connections.
        m_server.server().set_keep_alive_max_count(1);
        m_server.start(port);
    }

    QString address(const std::string& path) const { return QString::fromStdString(m_server.url(path)); }
    text::Text host() const { return "127.0.0.1:" + std::to_string(m_server.port()); }

    void setPage(const std::string& path, const std::string& html) {
        const std::lock_guard lock(m_mutex);
        m_pages[path] = html;
    }
    void setRedirect(const std::string& path, const QString& target) {
        const std::lock_guard lock(m_mutex);
        m_redirects[path] = target.toStdString();
    }
    // Answers path with status and a page of its own; 0 answers it as before.
    void setStatus(const std::string& path, int status) {
        const std::lock_guard lock(m_mutex);
        if (status == 0) {
            m_statuses.erase(path);
        } else {
            m_statuses[path] = status;
        }
    }
    bool requested(const std::string& path) {
        const std::lock_guard lock(m_mutex);
        return std::find(m_paths.begin(), m_paths.end(), path) != m_paths.end();
    }
    // The Accept-Language header of the last request for path.
    std::string languageOf(const std::string& path) {
        const std::lock_guard lock(m_mutex);
        return m_languages[path];
    }
    void forgetRequests() {
        const std::lock_guard lock(m_mutex);
        m_paths.clear();
    }
    void reset() {
        const std::lock_guard lock(m_mutex);
        m_paths.clear();
        m_pages.clear();
        m_redirects.clear();
        m_statuses.clear();
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_paths;
    std::map<std::string, std::string> m_pages;
    std::map<std::string, std::string> m_redirects;
    std::map<std::string, int> m_statuses;
    std::map<std::string, std::string> m_languages;
    // Last, so that it stops before what its handler reads goes.
    test::LoopbackServer m_server;
};

} // namespace

// Stands in for the user's web browser: the addresses the launcher hands to it.
class BrowserRecorder final : public QObject {
    Q_OBJECT
public:
    std::vector<QUrl> opened;

public slots:
    void open(const QUrl& address) { opened.push_back(address); }
};

// The panes with a page from a loopback server: real input in, element events out, default actions
// cancelled by the page itself; then the main window's requests through them.
class PaneRequestsTest : public QObject {
    Q_OBJECT

private:
    // One profile for the panes of every case, as one launcher has; it outlives every pane.
    test::TempFolder m_paneData;
    PaneProfile m_paneProfile{m_paneData.path()};
    // The maker's web site, and another site on another port.
    TestSite m_site;
    TestSite m_foreign;
    BrowserRecorder m_browser;

    std::unique_ptr<test::TempFolder> m_install;
    fs::path m_previousFolder;
    state::Settings m_settings = state::Settings::defaults();
    test::RecordingBoxes m_boxes;
    std::vector<text::Text> m_started;
    text::TextList m_catalogueKeys;
    std::unique_ptr<state::StateStore> m_store;
    BrandingRecord m_branding;
    std::unique_ptr<MainWindow> m_window;
    // What the main window's catalogue pane reported.
    std::vector<Report> m_reports;

    QString address(const char* path) const { return m_site.address(path); }

    bool requested(const std::string& path) { return m_site.requested(path); }

    static QWidget* input(QWebEngineView& view) { return view.focusProxy() ? view.focusProxy() : &view; }

    // Loads the page and moves the pointer over an empty place until the page's script reports.
    static bool loadAndConnect(QWebEngineView& view, const QUrl& url, const std::vector<Report>& reports,
                               QPoint empty = onNothing) {
        QSignalSpy loaded(&view, &QWebEngineView::loadFinished);
        view.setUrl(url);
        if (!loaded.wait(20000) || !loaded.front().front().toBool()) {
            return false;
        }
        return connectPane(view, reports, empty);
    }

    // The number the script evaluates to in the view's page; nullopt when the page has not answered in
    // time. The answer goes to storage that the callback shares, since the page may still answer after
    // the timeout, when this call's frame is gone.
    static std::optional<int> evaluateNumber(QWebEngineView& view, const QString& script) {
        const auto answer = std::make_shared<std::optional<int>>();
        view.page()->runJavaScript(script, [answer](const QVariant& value) { *answer = value.toInt(); });
        if (!QTest::qWaitFor([&] { return answer->has_value(); }, engineAnswerMs)) {
            return std::nullopt;
        }
        return *answer;
    }

    // The text the script evaluates to in the view's page; empty when the page has not answered in time.
    static QString evaluateText(QWebEngineView& view, const QString& script) {
        const auto answer = std::make_shared<std::optional<QString>>();
        view.page()->runJavaScript(script, [answer](const QVariant& value) { *answer = value.toString(); });
        if (!QTest::qWaitFor([&] { return answer->has_value(); }, engineAnswerMs)) {
            return {};
        }
        return **answer;
    }

    // Whether the page has run a script sent to it now. It takes input and scripts in the order they
    // come, so it has then done all that earlier clicks made it do, their default actions (following a
    // link) included, and what it asked of the launcher before has arrived.
    static bool pageCaughtUp(QWebEngineView& view) {
        return evaluateNumber(view, QStringLiteral("0")).has_value();
    }

    static std::optional<int> scrollOf(QWebEngineView& view) {
        return evaluateNumber(view, QStringLiteral("window.scrollY"));
    }

    static PaneHost* hostOf(QWebEngineView& view) { return view.page()->findChild<PaneHost*>(); }

    template <typename Widget = QWidget> Widget* control(const char* name) {
        return m_window->findChild<Widget*>(QString::fromUtf8(name));
    }

    static std::vector<PurchaseWindow*> purchaseWindows() {
        std::vector<PurchaseWindow*> found;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* window = qobject_cast<PurchaseWindow*>(widget); window && !window->isHidden()) {
                found.push_back(window);
            }
        }
        return found;
    }

    text::Text updaterLine() const { return text::composeCommandLine(*m_install / "up.ryx", "-ryx"); }

    void installApplication(const std::string& key) {
        const fs::path folder = m_install->native() / "app" / key;
        fs::create_directories(folder);
        test::writeNative(folder / (key + ".ryx"), "program");
        test::writeNative(folder / (key + ".dat"), "[ini]\r\nbt=" + key + "\r\n");
    }

    // Moves the pointer over an empty place of the pane until its page's script reports.
    static bool connectPane(QWebEngineView& pane, const std::vector<Report>& reports,
                            QPoint empty = onNothing) {
        int step = 0;
        return QTest::qWaitFor(
            [&] {
                QTest::mouseMove(input(pane), empty + QPoint(step++ % 7, 0));
                return !reports.empty();
            },
            20000);
    }

    // Starts nothing: writes down the command line.
    std::function<bool(std::string_view)> recordingStarter() {
        return [this](std::string_view line) {
            m_started.emplace_back(line);
            return true;
        };
    }

    // The start-up over the window, as the updater starts the launcher.
    StartOutcome startUp() {
        return StartFlow(*m_window, {.store = *m_store,
                                     .boxes = m_boxes,
                                     .settings = m_settings,
                                     .branding = m_branding,
                                     .programFileName = "platform",
                                     .argumentsText = " -ryx",
                                     .startProgram = recordingStarter()})
            .run();
    }

    // The main window on the loopback site (or siteHost), shown, its catalogue pane's reports added to
    // m_reports.
    bool showWindow(const std::optional<text::Text>& siteHost = std::nullopt) {
        m_settings.siteHost = siteHost.value_or(m_site.host());
        m_window = std::make_unique<MainWindow>(ShellServices{.store = *m_store,
                                                              .boxes = m_boxes,
                                                              .settings = m_settings,
                                                              .catalogueKeys = m_catalogueKeys,
                                                              .branding = m_branding,
                                                              .startProgram = recordingStarter(),
                                                              .paneProfile = m_paneProfile});
        m_window->openPanes();
        m_window->show();
        if (!QTest::qWaitForWindowExposed(m_window.get())) {
            return false;
        }
        connect(hostOf(*control<QWebEngineView>("超文本界面框1")), &PaneHost::reported, this,
                [this](const QString& id, const QString& name, PaneEventType type) {
                    m_reports.emplace_back(id, name, type);
                });
        return true;
    }

    // The main window on the loopback site, showing the online catalogue with its script connected.
    bool openCatalogue() {
        if (!showWindow()) {
            return false;
        }
        auto* pane = control<QWebEngineView>("超文本界面框1");
        QSignalSpy loaded(pane, &QWebEngineView::loadFinished);
        QTest::mouseClick(control("图形按钮3"), Qt::LeftButton);
        if (control<QStackedWidget>("选择夹1")->currentIndex() !=
                pageIndex(MainWindowPage::OnlineCatalogue) ||
            pane->url() != QUrl(address("/app"))) {
            return false;
        }
        if (!QTest::qWaitFor([&] { return !loaded.isEmpty() && pane->url() == QUrl(address("/app")); },
                             20000)) {
            return false;
        }
        return connectPane(*pane, m_reports);
    }

    // The pane's page loaded afresh with its script connected, the catalogue button's way: the next
    // mouse move counts as a click again.
    bool reopenCatalogue() {
        auto* pane = control<QWebEngineView>("超文本界面框1");
        QSignalSpy attached(hostOf(*pane), &PaneHost::attached);
        QTest::mouseClick(control("图形按钮3"), Qt::LeftButton);
        return attached.wait(20000);
    }

    // How many events the page's own script has fired (window.fired).
    static std::optional<int> firedBy(QWebEngineView& pane) {
        return evaluateNumber(pane, QStringLiteral("window.fired || 0"));
    }

    bool browserOpened(const QUrl& address) const {
        return std::find(m_browser.opened.begin(), m_browser.opened.end(), address) != m_browser.opened.end();
    }

    // The links page on the maker's site, shown by pane: "catalogue" (the online catalogue),
    // "advert" (the advert strip, its address from the branding file) or "purchase" (the purchase
    // window). Five elements side by side, 150 pixels apart from x 10: a link to another site, one
    // to a new window, an element whose click opens a window by script, a frame from the other site
    // holding a link to the top, and a link on the maker's site. At load it opens a window by itself.
    // The links page in the pane, once its frame has loaded as well: a click on a frame still empty goes
    // nowhere.
    QWebEngineView* openLinksPage(const QString& pane) {
        QWebEngineView* view = loadLinksPage(pane);
        const bool frameLoaded =
            view &&
            QTest::qWaitFor(
                [&] {
                    return evaluateNumber(*view, QStringLiteral("document.body.dataset.frame || 0")) == 1;
                },
                engineAnswerMs);
        return frameLoaded ? view : nullptr;
    }

    QWebEngineView* loadLinksPage(const QString& pane) {
        // "FOREIGN" stands for the other site's "http://127.0.0.1:<port>".
        const auto onForeign = [this](QString html) {
            return html.replace(QStringLiteral("FOREIGN"), m_foreign.address("")).toStdString();
        };
        m_foreign.setPage("/frame",
                          onForeign(QStringLiteral(R"html(<!DOCTYPE html><html><body style="margin: 0">
<a href="FOREIGN/top" target="_top" style="display: block; height: 100px">top</a></body></html>)html")));
        const std::string links = onForeign(QStringLiteral(R"html(<!DOCTYPE html>
<html><head><meta charset="utf-8"><style>
body { margin: 0; }
.box { position: absolute; top: 10px; width: 150px; height: 40px; display: block; border: 0; }
</style></head><body>
<a class="box" style="left: 10px" href="FOREIGN/link">link</a>
<a class="box" style="left: 170px" href="FOREIGN/blank" target="_blank">new window</a>
<div class="box" style="left: 330px" onclick="window.open('FOREIGN/popup')">script</div>
<iframe class="box" style="left: 490px" src="FOREIGN/frame" onload="document.body.dataset.frame = 1"></iframe>
<a class="box" style="left: 650px" href="/home">home</a>
<script>window.open('FOREIGN/unasked');</script>
</body></html>)html"));
        if (pane == QStringLiteral("catalogue")) {
            m_site.setPage("/app", links);
            return openCatalogue() ? control<QWebEngineView>("超文本界面框1") : nullptr;
        }
        m_site.setPage("/links", links);
        if (pane == QStringLiteral("advert")) {
            // The installed list, where the advert strip shows, is the page the window starts on.
            installApplication("notes");
            m_branding.advertUrl = gui::toGbk(address("/links"));
            writeBrandingFile();
            if (!showWindow()) {
                return nullptr;
            }
            auto* advert = control<QWebEngineView>("_广告");
            QSignalSpy loaded(advert, &QWebEngineView::loadFinished);
            if (startUp() != StartOutcome::Stay || control<QStackedWidget>("选择夹1")->currentIndex() !=
                                                       pageIndex(MainWindowPage::InstalledApps)) {
                return nullptr;
            }
            return loaded.wait(20000) && loaded.front().front().toBool() ? advert : nullptr;
        }
        auto* window = new PurchaseWindow("1", m_paneProfile);
        QSignalSpy loaded(&window->pane(), &QWebEngineView::loadFinished);
        window->openPage(gui::toGbk(address("/links")));
        window->show();
        if (!QTest::qWaitForWindowExposed(window) || !loaded.wait(20000) ||
            !loaded.front().front().toBool()) {
            return nullptr;
        }
        return &window->pane();
    }

    // What the pane's loader shows once it shows what; false when it does not in time.
    static bool waitShowing(QWebEngineView& pane, PaneLoader::Showing what, int timeoutMs = 20000) {
        return QTest::qWaitFor(
            [&] { return PaneLoader::of(pane) && PaneLoader::of(pane)->showing() == what; }, timeoutMs);
    }

    // The catalogue, open and saved, stands in with its saved copy once its site answers with an error.
    bool standInWithSavedCopy() {
        auto* pane = control<QWebEngineView>("超文本界面框1");
        // The catalogue page's own copy, not only the featured list's.
        const SavedCopies copies(m_paneData.path() + "\\" + savedCopiesFolderName,
                                 PaneHome::ofSite(m_site.host()), {QStringLiteral("/app")});
        const auto saved = [&] { return copies.read(QUrl(address("/app"))).has_value(); };
        if (!QTest::qWaitFor(saved, engineAnswerMs)) {
            return false;
        }
        m_site.setStatus("/app", 503);
        QTest::mouseClick(control("图形按钮3"), Qt::LeftButton);
        return waitShowing(*pane, PaneLoader::Showing::SavedCopy) &&
               QTest::qWaitFor([&] { return hasElement(*pane, savedCopyStripId); }, engineAnswerMs);
    }

    // Whether the pane's document has an element of that id.
    static bool hasElement(QWebEngineView& pane, const char* id) {
        return evaluateNumber(
                   pane, QStringLiteral("document.getElementById('%1') ? 1 : 0").arg(QLatin1String(id))) == 1;
    }

    // The window as its user sees it now, kept with the other test pictures.
    static void keepPicture(QWidget& window, const char* name) {
        const QString folder = qEnvironmentVariable("QIWU_TEST_BIN_DIR") + QStringLiteral("/artifacts");
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(window.grab().save(folder + QLatin1Char('/') + QLatin1String(name)));
    }

    // Whether the launcher's log in the install folder has a line that ends in text.
    bool logged(const std::string& text) const {
        for (const std::string& line : test::readNativeLines(m_install->native() / "platform.log")) {
            std::string_view bare = line;
            if (bare.ends_with('\r')) {
                bare.remove_suffix(1);
            }
            if (bare.ends_with(text)) {
                return true;
            }
        }
        return false;
    }

    // A branding file that carries m_branding's texts, in the install folder.
    void writeBrandingFile() {
        const protocol::ComposedBranding file =
            composeBrandingFile(m_branding, "1", brandingKeysOf(m_settings));
        QVERIFY2(file.ok(), file.error.c_str());
        test::writeNative(m_install->native() / "reg.ryx", file.bytes);
    }

private slots:
    void initTestCase() {
        for (const QString& scheme : {QStringLiteral("http"), QStringLiteral("https")}) {
            QDesktopServices::setUrlHandler(scheme, &m_browser, "open");
        }
    }

    void cleanupTestCase() {
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    }

    void init() {
        // No case sees a page that another saved.
        fs::remove_all(m_paneData.native() / savedCopiesFolderName);
        m_install = std::make_unique<test::TempFolder>();
        m_previousFolder = fs::current_path();
        fs::current_path(m_install->native());
        m_store = std::make_unique<state::StateStore>();
        m_started.clear();
        m_catalogueKeys.clear();
        m_branding = {};
        m_site.reset();
        m_foreign.reset();
        m_browser.opened.clear();
        m_reports.clear();
        m_boxes.requests.clear();
    }

    void cleanup() {
        for (PurchaseWindow* window : purchaseWindows()) {
            delete window;
        }
        m_window.reset();
        m_store.reset();
        fs::current_path(m_previousFolder);
        m_install.reset();
    }

    void clicksReachTheHandlerAndLinksStay() {
        QWebEngineView view;
        view.resize(600, 400);
        std::vector<Report> reports;
        reportPaneEvents(view, PaneHome::ofSite(m_site.host()),
                         [&](const PaneElement& element, PaneEventType type) {
                             reports.emplace_back(gui::fromGbk(element.id), gui::fromGbk(element.name), type);
                         });
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const QUrl page(address("/page"));
        QVERIFY(loadAndConnect(view, page, reports));

        const QSignalSpy loadsStarted(&view, &QWebEngineView::loadStarted);
        const auto sawClick = [&](const QString& id, const QString& name) {
            return std::find(reports.begin(), reports.end(), Report{id, name, PaneEventType::Click}) !=
                   reports.end();
        };
        QTest::mouseClick(input(view), Qt::LeftButton, {}, onNotes);
        QVERIFY(QTest::qWaitFor([&] { return sawClick(QStringLiteral("notes"), QStringLiteral("ryx")); },
                                engineAnswerMs));
        QTest::mouseClick(input(view), Qt::LeftButton, {}, onPlainLink);
        QVERIFY(QTest::qWaitFor([&] { return sawClick(QString(), QString()); }, engineAnswerMs));
        const auto has = [&](PaneEventType type) {
            return std::any_of(reports.begin(), reports.end(),
                               [&](const Report& r) { return std::get<2>(r) == type; });
        };
        QVERIFY(has(PaneEventType::ButtonDown));
        QVERIFY(has(PaneEventType::ButtonUp));
        QVERIFY(has(PaneEventType::MouseMove));
        QVERIFY(has(PaneEventType::Entering));
        QVERIFY(pageCaughtUp(view));
        QVERIFY(!requested("/followed"));
        QCOMPARE(loadsStarted.count(), 0);
        QCOMPARE(view.url(), page);

        const std::optional<int> scrolledAtFirst = scrollOf(view);
        QVERIFY(scrolledAtFirst);
        QCOMPARE(*scrolledAtFirst, 0);
        QWheelEvent wheel(onNothing, input(view)->mapToGlobal(onNothing), QPoint(), QPoint(0, -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(input(view), &wheel);
        QVERIFY(QTest::qWaitFor([&] { return has(PaneEventType::Wheel); }, engineAnswerMs));
        QVERIFY(QTest::qWaitFor([&] { return scrollOf(view).value_or(0) > 0; }, engineAnswerMs));

        // The next document of the pane reports as well.
        reports.clear();
        QVERIFY(loadAndConnect(view, QUrl(address("/next")), reports));
    }

    // A report counts only while the pane shows the maker's site, whatever brought another page into
    // it: the same click on the same page of another port reaches the launcher and is passed over.
    void reportsCountOnlyFromTheSite_data() {
        QTest::addColumn<bool>("onSite");
        QTest::newRow("the maker's site") << true;
        QTest::newRow("another port") << false;
    }

    void reportsCountOnlyFromTheSite() {
        QFETCH(bool, onSite);
        QWebEngineView view;
        view.resize(600, 400);
        std::vector<Report> handled;
        reportPaneEvents(view, PaneHome::ofSite(m_site.host()),
                         [&](const PaneElement& element, PaneEventType type) {
                             handled.emplace_back(gui::fromGbk(element.id), gui::fromGbk(element.name), type);
                         });
        std::vector<Report> reports;
        connect(hostOf(view), &PaneHost::reported, this,
                [&reports](const QString& id, const QString& name, PaneEventType type) {
                    reports.emplace_back(id, name, type);
                });
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QVERIFY(loadAndConnect(view, QUrl((onSite ? m_site : m_foreign).address("/app")), reports));
        const Report click{QStringLiteral("notes"), QStringLiteral("ryx"), PaneEventType::Click};
        QTest::mouseClick(input(view), Qt::LeftButton, {}, onNotes);
        QVERIFY(
            QTest::qWaitFor([&] { return std::find(reports.begin(), reports.end(), click) != reports.end(); },
                            engineAnswerMs));
        QCOMPARE(std::find(handled.begin(), handled.end(), click) != handled.end(), onSite);
    }

    // The element's ID (UTF-8 in the page) becomes the run target in GBK, as the state file holds it.
    void catalogueClickAddsTheApplication_data() {
        QTest::addColumn<QByteArray>("id");
        QTest::addColumn<QByteArray>("runTarget");
        QTest::newRow("ASCII key") << QByteArray("notes") << QByteArray("notes");
        QTest::newRow("Chinese key") << QByteArray("记事本") << QByteArray("\xBC\xC7\xCA\xC2\xB1\xBE");
    }

    void catalogueClickAddsTheApplication() {
        QFETCH(QByteArray, id);
        QFETCH(QByteArray, runTarget);
        installApplication("notes");
        m_site.setPage("/app", cataloguePage({}, id.toStdString()));
        QVERIFY(openCatalogue());
        QVERIFY(requested("/app"));
        QTest::mouseClick(input(*control<QWebEngineView>("超文本界面框1")), Qt::LeftButton, {}, onNotes);
        QVERIFY(QTest::qWaitFor([&] { return !m_started.empty(); }, engineAnswerMs));
        QCOMPARE(m_started, std::vector<text::Text>{updaterLine()});
        QCOMPARE(m_store->getRunTarget(), runTarget.toStdString());
        QCOMPARE(control<QStackedWidget>("选择夹1")->currentIndex(),
                 pageIndex(MainWindowPage::InstalledApps));
        QCOMPARE(m_catalogueKeys, text::TextList{"notes"});
        QCOMPARE(control<QListWidget>("超级列表框1")->count(), 1);
        QVERIFY(pageCaughtUp(*control<QWebEngineView>("超文本界面框1")));
        QVERIFY(!requested("/followed"));
    }

    void catalogueButtonMakesTheNextMouseMoveCount() {
        installApplication("notes");
        QVERIFY(openCatalogue());
        auto* pane = control<QWebEngineView>("超文本界面框1");
        // The probe's moves have armed the panes: a move over the application asks for nothing.
        QTest::mouseMove(input(*pane), onNotes);
        QVERIFY(QTest::qWaitFor(
            [&] {
                return std::find(m_reports.begin(), m_reports.end(),
                                 Report{QStringLiteral("notes"), QStringLiteral("ryx"),
                                        PaneEventType::MouseMove}) != m_reports.end();
            },
            engineAnswerMs));
        QVERIFY(m_started.empty());

        QVERIFY(reopenCatalogue());
        QVERIFY(m_started.empty());
        QTest::mouseMove(input(*pane), onNotes + QPoint(5, 0));
        QVERIFY(QTest::qWaitFor([&] { return !m_started.empty(); }, engineAnswerMs));
        QCOMPARE(m_started, std::vector<text::Text>{updaterLine()});
    }

    void purchaseOpensOnceWithItsCaptionAndPage() {
        m_branding.supportContact = "12345";
        m_branding.paymentUrl = gui::toGbk(address("/pay"));
        QVERIFY(openCatalogue());
        auto* pane = control<QWebEngineView>("超文本界面框1");
        QTest::mouseClick(input(*pane), Qt::LeftButton, {}, onPay);
        QVERIFY(QTest::qWaitFor([] { return !purchaseWindows().empty(); }, engineAnswerMs));
        PurchaseWindow* window = purchaseWindows().front();
        QCOMPARE(window->windowTitle(),
                 QStringLiteral("自全动自助购买系统 过程中出现问题联系 官方QQ：12345"));
        QCOMPARE(window->size(), QSize(1024, 800));
        QCOMPARE(window->pane().geometry(), QRect(-2, -4, 1018, 772));
        QCOMPARE(window->pane().url(), QUrl(address("/pay")));
        QVERIFY(QTest::qWaitFor([&] { return requested("/pay"); }, engineAnswerMs));
        QVERIFY(window->parentWidget() == nullptr);

        // A second request brings back the one window with its page loaded afresh.
        QTRY_VERIFY(!window->pane().page()->isLoading());
        m_site.forgetRequests();
        QTest::mouseClick(input(*pane), Qt::LeftButton, {}, onPay);
        QVERIFY(QTest::qWaitFor([&] { return requested("/pay"); }, engineAnswerMs));
        QCOMPARE(purchaseWindows(), std::vector<PurchaseWindow*>{window});
        QVERIFY(m_started.empty());
    }

    void featuredPaneOpensNoPurchase() {
        m_branding.paymentUrl = gui::toGbk(address("/pay"));
        QVERIFY(openCatalogue());
        auto* featured = control<QWebEngineView>("超文本界面框2");
        std::vector<Report> reports;
        connect(hostOf(*featured), &PaneHost::reported, this,
                [&reports](const QString& id, const QString& name, PaneEventType type) {
                    reports.emplace_back(id, name, type);
                });
        // The pane shows only part of its view: the empty place is taken inside that part.
        QVERIFY(loadAndConnect(*featured, QUrl(address("/topapp?again")), reports, QPoint(120, 300)));
        QTest::mouseClick(input(*featured), Qt::LeftButton, {}, onPay);
        QVERIFY(QTest::qWaitFor(
            [&] {
                return std::find(reports.begin(), reports.end(),
                                 Report{QStringLiteral("pay"), QStringLiteral("ryxpay"),
                                        PaneEventType::Click}) != reports.end();
            },
            engineAnswerMs));
        QVERIFY(pageCaughtUp(*featured));
        QVERIFY(purchaseWindows().empty());
    }

    void itemActivationAndBackButton() {
        installApplication("notes");
        QVERIFY(openCatalogue());
        auto* pages = control<QStackedWidget>("选择夹1");
        QTest::mouseClick(control("图形按钮4"), Qt::LeftButton);
        QCOMPARE(pages->currentIndex(), pageIndex(MainWindowPage::InstalledApps));
        QCOMPARE(m_catalogueKeys, text::TextList{"notes"});

        auto* list = control<QListWidget>("超级列表框1");
        QCOMPARE(list->count(), 1);
        // No selected row asks for nothing.
        list->clearSelection();
        emit list->itemActivated(list->item(0));
        QVERIFY(m_started.empty());

        const QPoint centre = list->visualItemRect(list->item(0)).center();
        // Enter on the selected item: the keyboard's activation.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, centre);
        QVERIFY(m_started.empty());
        QTest::keyClick(list, Qt::Key_Return);
        QCOMPARE(m_started, std::vector<text::Text>{updaterLine()});

        // A double-click as the window system delivers it: the second press comes with the double-click.
        m_started.clear();
        QWidget* viewport = list->viewport();
        QTest::mousePress(viewport, Qt::LeftButton, {}, centre);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, centre);
        QTest::mousePress(viewport, Qt::LeftButton, {}, centre);
        QMouseEvent doubleClick(QEvent::MouseButtonDblClick, centre, viewport->mapToGlobal(centre),
                                Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &doubleClick);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, centre);
        QCOMPARE(m_started, std::vector<text::Text>{updaterLine()});
        QCOMPARE(m_store->getRunTarget(), text::Text("notes"));
        QCOMPARE(pages->currentIndex(), pageIndex(MainWindowPage::InstalledApps));
    }

    // A page that fires an event of its own at the application's element, again and again from the
    // time it loads: neither a click nor a first mouse move that a page makes is a person's.
    void eventsThePageMakesInstallNothing_data() {
        QTest::addColumn<QString>("event");
        QTest::newRow("click at load") << QStringLiteral("click");
        QTest::newRow("first mouse move") << QStringLiteral("mousemove");
    }

    void eventsThePageMakesInstallNothing() {
        QFETCH(QString, event);
        installApplication("notes");
        const QString firing = QStringLiteral(R"js(<script>
window.fired = 0;
setInterval(function () {
    document.getElementById('notes').dispatchEvent(new MouseEvent('%1',
        {bubbles: true, cancelable: true, clientX: 60, clientY: 30}));
    window.fired++;
}, 20);
</script>)js");
        m_site.setPage("/app", cataloguePage(firing.arg(event).toStdString()));
        QVERIFY(openCatalogue());
        auto* pane = control<QWebEngineView>("超文本界面框1");
        QVERIFY(reopenCatalogue());
        // The page's script fires twice more once the pane's script can report, then a real move over
        // an empty place is reported after them.
        const std::optional<int> fired = firedBy(*pane);
        QVERIFY(fired);
        QVERIFY(QTest::qWaitFor([&] { return firedBy(*pane).value_or(0) >= *fired + 2; }, engineAnswerMs));
        m_reports.clear();
        QVERIFY(connectPane(*pane, m_reports));
        QCOMPARE(m_started, std::vector<text::Text>{});
        QCOMPARE(m_store->getRunTarget(), text::Text());
    }

    // The maker's catalogue address redirects to another site (another port) that offers the same
    // application element: the pane does not go there, the user's browser gets the address, and a real
    // click where the element would be installs nothing.
    void redirectToAnotherSiteStaysOut() {
        installApplication("notes");
        m_site.setPage("/csapp", blankPage);
        m_site.setRedirect("/app", m_foreign.address("/app"));
        QVERIFY(showWindow());
        auto* pane = control<QWebEngineView>("超文本界面框1");
        QTest::mouseClick(control("图形按钮3"), Qt::LeftButton);
        // Either the address has gone to the browser, or the pane shows the other site with its script
        // connected.
        const QUrl foreign(m_foreign.address("/app"));
        int step = 0;
        QVERIFY(QTest::qWaitFor(
            [&] {
                QTest::mouseMove(input(*pane), onNothing + QPoint(step++ % 7, 0));
                return browserOpened(foreign) || !m_reports.empty();
            },
            20000));
        QTest::mouseClick(input(*pane), Qt::LeftButton, {}, onNotes);
        // The site without the redirect: once its page reports, whatever that click set off is done.
        m_site.reset();
        QVERIFY(reopenCatalogue());
        m_reports.clear();
        QVERIFY(connectPane(*pane, m_reports));
        QCOMPARE(m_started, std::vector<text::Text>{});
        QCOMPARE(m_store->getRunTarget(), text::Text());
        QCOMPARE(m_browser.opened, std::vector<QUrl>{foreign});
        QVERIFY(!m_foreign.requested("/app"));
    }

    // Links of the catalogue, advert and purchase panes to another site open in the user's browser and
    // leave the pane where it is; a window the page opens by itself opens nowhere.
    void linksToAnotherSiteOpenInTheBrowser_data() {
        QTest::addColumn<QString>("pane");
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<QString>("opened");
        // The links page's elements, left to right.
        const QPoint link(85, 30);
        const QPoint newWindow(245, 30);
        const QPoint script(405, 30);
        const QPoint frame(565, 30);
        QTest::newRow("catalogue: link in a frame to the top")
            << QStringLiteral("catalogue") << frame << QStringLiteral("/top");
        QTest::newRow("catalogue: window opened on a click")
            << QStringLiteral("catalogue") << script << QStringLiteral("/popup");
        QTest::newRow("advert: link") << QStringLiteral("advert") << link << QStringLiteral("/link");
        QTest::newRow("advert: link to a new window")
            << QStringLiteral("advert") << newWindow << QStringLiteral("/blank");
        QTest::newRow("purchase: link") << QStringLiteral("purchase") << link << QStringLiteral("/link");
        QTest::newRow("purchase: link in a frame to the top")
            << QStringLiteral("purchase") << frame << QStringLiteral("/top");
    }

    void linksToAnotherSiteOpenInTheBrowser() {
        QFETCH(QString, pane);
        QFETCH(QPoint, at);
        QFETCH(QString, opened);
        const QUrl expected(m_foreign.address(opened.toStdString()));
        QWebEngineView* view = openLinksPage(pane);
        QVERIFY(view);
        const QUrl shown = view->url();
        QTest::mouseClick(input(*view), Qt::LeftButton, {}, at);
        QVERIFY(QTest::qWaitFor([&] { return browserOpened(expected); }, engineAnswerMs));
        // The window the page asked for at load, without the user, went nowhere.
        QCOMPARE(m_browser.opened, std::vector<QUrl>{expected});
        QCOMPARE(view->url(), shown);
        QVERIFY(!m_foreign.requested(opened.toStdString()));
    }

    // A link on the pane's own host is followed in the pane.
    void linksAtHomeStayInThePane_data() {
        QTest::addColumn<QString>("pane");
        QTest::newRow("advert") << QStringLiteral("advert");
        QTest::newRow("purchase") << QStringLiteral("purchase");
    }

    void linksAtHomeStayInThePane() {
        QFETCH(QString, pane);
        QWebEngineView* view = openLinksPage(pane);
        QVERIFY(view);
        QTest::mouseClick(input(*view), Qt::LeftButton, {}, QPoint(725, 30));
        QVERIFY(QTest::qWaitFor([&] { return view->url() == QUrl(address("/home")); }, engineAnswerMs));
        QVERIFY(QTest::qWaitFor([&] { return requested("/home"); }, engineAnswerMs));
        QCOMPARE(m_browser.opened, std::vector<QUrl>{});
    }

    // A site that refuses connections: the catalogue shows our notice in place of the engine's error
    // page; once the site listens, the catalogue comes by itself and its requests reach the launcher.
    void refusingSiteShowsTheNoticeUntilItAnswers() {
        installApplication("notes");
        const int port = test::refusedPort();
        QVERIFY(showWindow("127.0.0.1:" + std::to_string(port)));
        auto* pane = control<QWebEngineView>("超文本界面框1");
        QTest::mouseClick(control("图形按钮3"), Qt::LeftButton);
        QVERIFY(waitShowing(*pane, PaneLoader::Showing::Notice));
        QTRY_COMPARE_WITH_TIMEOUT(pane->title(), QStringLiteral("无法连接到应用中心"), engineAnswerMs);
        QVERIFY(hasElement(*pane, offlineNoticeId));
        QVERIFY(logged("catalogue: site not reached, showing the notice"));
        keepPicture(*m_window, "PaneOfflineNotice.png");
        // The retry button asks the site at once, and says that it still cannot be reached.
        const std::optional<int> x = evaluateNumber(
            *pane, QStringLiteral("(function (r) { return r.left + r.width / 2; })("
                                  "document.getElementById('qiwu-retry').getBoundingClientRect())"));
        const std::optional<int> y = evaluateNumber(
            *pane, QStringLiteral("(function (r) { return r.top + r.height / 2; })("
                                  "document.getElementById('qiwu-retry').getBoundingClientRect())"));
        QVERIFY(x && y);
        QTest::mouseClick(input(*pane), Qt::LeftButton, {}, QPoint(*x, *y));
        QTRY_COMPARE_WITH_TIMEOUT(
            evaluateText(*pane, QStringLiteral("document.getElementById('qiwu-note').textContent")),
            QStringLiteral("仍然无法连接，网络恢复后会自动打开"), engineAnswerMs);

        TestSite site(port);
        // The first pauses are 2 and 4 seconds.
        QVERIFY(waitShowing(*pane, PaneLoader::Showing::Page, 30000));
        QVERIFY(site.requested("/app"));
        // The site hears the launcher's language, and so do the page's scripts.
        QVERIFY2(site.languageOf("/app").rfind("zh-CN", 0) == 0, site.languageOf("/app").c_str());
        QCOMPARE(evaluateText(*pane, QStringLiteral("navigator.language")), QStringLiteral("zh-CN"));
        QCOMPARE(pane->url(),
                 QUrl(QString::fromStdString("http://127.0.0.1:" + std::to_string(port) + "/app")));
        QVERIFY(logged("catalogue: page loaded http://127.0.0.1:" + std::to_string(port) + "/app"));
        QVERIFY(connectPane(*pane, m_reports));
        QTest::mouseClick(input(*pane), Qt::LeftButton, {}, onNotes);
        QVERIFY(QTest::qWaitFor([&] { return !m_started.empty(); }, engineAnswerMs));
        QCOMPARE(m_started, std::vector<text::Text>{updaterLine()});
    }

    // A server error stands in the catalogue, advert and purchase panes alike, until the site serves
    // the page again.
    void serverErrorShowsTheNoticeInEveryPane_data() {
        QTest::addColumn<QString>("pane");
        QTest::addColumn<QString>("title");
        QTest::newRow("catalogue") << QStringLiteral("catalogue") << QStringLiteral("无法连接到应用中心");
        QTest::newRow("advert") << QStringLiteral("advert") << QStringLiteral("无法连接到应用中心");
        QTest::newRow("purchase") << QStringLiteral("purchase") << QStringLiteral("无法连接到购买页面");
    }

    void serverErrorShowsTheNoticeInEveryPane() {
        QFETCH(QString, pane);
        QFETCH(QString, title);
        QWebEngineView* view = nullptr;
        std::string path;
        if (pane == QStringLiteral("catalogue")) {
            path = "/app";
            m_site.setStatus(path, 503);
            QVERIFY(showWindow());
            QTest::mouseClick(control("图形按钮3"), Qt::LeftButton);
            view = control<QWebEngineView>("超文本界面框1");
        } else if (pane == QStringLiteral("advert")) {
            path = "/ad/";
            m_site.setStatus(path, 502);
            installApplication("notes");
            m_branding.advertUrl = gui::toGbk(address("/ad/"));
            writeBrandingFile();
            QVERIFY(showWindow());
            QCOMPARE(startUp(), StartOutcome::Stay);
            view = control<QWebEngineView>("_广告");
        } else {
            path = "/pay";
            m_site.setStatus(path, 500);
            auto* window = new PurchaseWindow("1", m_paneProfile);
            window->openPage(gui::toGbk(address("/pay")));
            window->show();
            QVERIFY(QTest::qWaitForWindowExposed(window));
            view = &window->pane();
        }
        QVERIFY(waitShowing(*view, PaneLoader::Showing::Notice));
        QTRY_COMPARE_WITH_TIMEOUT(view->title(), title, engineAnswerMs);
        QVERIFY(hasElement(*view, offlineNoticeId));

        m_site.forgetRequests();
        m_site.setStatus(path, 0);
        QVERIFY(waitShowing(*view, PaneLoader::Showing::Page, 30000));
        QVERIFY(requested(path));
        QVERIFY(!hasElement(*view, offlineNoticeId));
    }

    // A catalogue seen once shows again, marked as a saved copy, while its site fails; the real page
    // replaces it once the site serves it again.
    void savedCatalogueShowsWhileTheSiteFails() {
        installApplication("notes");
        QVERIFY(openCatalogue());
        auto* pane = control<QWebEngineView>("超文本界面框1");
        const fs::path pages = m_paneData.native() / savedCopiesFolderName;
        QVERIFY(QTest::qWaitFor([&] { return fs::exists(pages) && !fs::is_empty(pages); }, engineAnswerMs));

        m_site.setStatus("/app", 503);
        QTest::mouseClick(control("图形按钮3"), Qt::LeftButton);
        QVERIFY(waitShowing(*pane, PaneLoader::Showing::SavedCopy));
        QTRY_VERIFY_WITH_TIMEOUT(hasElement(*pane, savedCopyStripId), engineAnswerMs);
        QVERIFY(hasElement(*pane, "notes"));
        QVERIFY(logged("catalogue: site not reached, showing the saved copy"));
        keepPicture(*m_window, "PaneSavedCopy.png");

        m_site.setStatus("/app", 0);
        QVERIFY(waitShowing(*pane, PaneLoader::Showing::Page, 30000));
        QVERIFY(!hasElement(*pane, savedCopyStripId));
        QVERIFY(hasElement(*pane, "notes"));
    }

    // What a hostile network once gave in the site's name comes back, as the catalogue's saved copy,
    // under the site's address: the copy keeps the catalogue's elements and none of the attack. Each
    // attack's payload names "planted", which the saved copy as shown must not hold anywhere; the style
    // that would close its own element is looked for as the handler it would bring.
    void savedCopyKeepsNoAttack_data() {
        QTest::addColumn<QString>("attack");
        QTest::addColumn<QString>("probe");
        const QString planted =
            QStringLiteral("document.documentElement.outerHTML.split('planted').length - 1");
        const QString handlers = QStringLiteral("document.querySelectorAll('[onerror]').length");
        const auto row = [](const char* name, const char* attack, const QString& probe) {
            QTest::newRow(name) << QString::fromUtf8(attack) << probe;
        };
        row("img onerror", R"html(<img src="/none.png" onerror="fetch('/planted')">)html", planted);
        row("javascript: link", R"html(<a href="javascript:fetch('/planted')">更多</a>)html", planted);
        row("javascript: link spelled with a tab and blanks",
            "<a href=\" java&#x09;script:fetch('/planted')\">更多</a>", planted);
        row("iframe srcdoc",
            R"html(<iframe srcdoc="&lt;script&gt;parent.fetch('/planted')&lt;/script&gt;"></iframe>)html",
            planted);
        row("object and embed", R"html(<object data="/planted.swf"></object><embed src="/planted.swf">)html",
            planted);
        row("base", "<base href=\"http://127.0.0.1:1/planted/\">", planted);
        row("meta refresh", R"html(<meta http-equiv="refresh" content="3600; url=/planted">)html", planted);
        row("style attribute with url(javascript:)",
            R"html(<div style="color: red; background-image: url(javascript:fetch('/planted'))">x</div>)html",
            planted);
        row("style sheet with url(javascript:)",
            R"html(<style>#pay { background: url("javascript:fetch('/planted')") }</style>)html", planted);
        row("style sheet closing its element",
            R"html(<style>#pay::after { content: "\3c /style><img src=x onerror=alert(1)>" }</style>)html",
            handlers);
        row("svg handler", R"html(<svg><a href="javascript:fetch('/planted')"><circle r="5"/></a></svg>)html",
            planted);
        row("form and button actions",
            R"html(<form action="javascript:fetch('/planted')"><button formaction="/planted">go</button></form>)html",
            planted);
        row("noscript",
            R"html(<noscript><p title="</noscript><img src=x onerror=planted()>"></noscript>)html", planted);
    }

    void savedCopyKeepsNoAttack() {
        QFETCH(QString, attack);
        QFETCH(QString, probe);
        installApplication("notes");
        m_site.setPage("/app", cataloguePage(attack.toStdString()));
        QVERIFY(openCatalogue());
        QVERIFY(standInWithSavedCopy());
        auto* pane = control<QWebEngineView>("超文本界面框1");
        QVERIFY(hasElement(*pane, "notes"));
        QCOMPARE(evaluateNumber(*pane, probe), std::optional<int>(0));
    }

    // The copy's elements are whatever the network gave: a click on an application there adds and starts
    // nothing, and tells the user that the application centre cannot be reached.
    void savedCopyClickTellsTheSiteIsOffline() {
        installApplication("notes");
        QVERIFY(openCatalogue());
        QVERIFY(standInWithSavedCopy());
        auto* pane = control<QWebEngineView>("超文本界面框1");
        m_reports.clear();
        QVERIFY(connectPane(*pane, m_reports));
        QTest::mouseClick(input(*pane), Qt::LeftButton, {}, onNotes);
        QVERIFY(QTest::qWaitFor([&] { return !m_boxes.requests.empty(); }, engineAnswerMs));
        QCOMPARE(m_boxes.requests.front().message, QString::fromUtf8(catalogueOfflineMessage));
        QVERIFY(pageCaughtUp(*pane));
        QCOMPARE(m_started, std::vector<text::Text>{});
        QCOMPARE(m_store->getRunTarget(), text::Text());
        QCOMPARE(control<QStackedWidget>("选择夹1")->currentIndex(),
                 pageIndex(MainWindowPage::OnlineCatalogue));
    }

    // Only the catalogue's own pages are saved: a page of the site at another path, shown in a catalogue
    // pane, leaves no copy.
    void otherPagesOfTheSiteAreNotSaved() {
        QVERIFY(openCatalogue());
        auto* featured = control<QWebEngineView>("超文本界面框2");
        m_site.setPage("/elsewhere", cataloguePage("<p>elsewhere-page</p>"));
        QSignalSpy loaded(PaneLoader::of(*featured), &PaneLoader::pageLoaded);
        featured->setUrl(QUrl(address("/elsewhere")));
        QVERIFY(QTest::qWaitFor(
            [&] { return !loaded.isEmpty() && loaded.back().front().toUrl() == QUrl(address("/elsewhere")); },
            engineAnswerMs));
        // The page answers in order: whatever the loader asked of it before has been answered too.
        QVERIFY(pageCaughtUp(*featured));
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(m_paneData.native())) {
            if (entry.path().extension() == ".html") {
                QVERIFY2(test::readNative(entry.path()).find("elsewhere-page") == std::string::npos,
                         entry.path().c_str());
            }
        }
    }
};

} // namespace qiwu::platform

int main(int argc, char** argv) {
    // As the launcher does, before the application object exists, for the browser panes.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    // As the launcher does, before any browser object.
    qiwu::gui::useUiLanguage("zh_CN");
    qiwu::platform::PaneRequestsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "PaneRequestsTest.moc"
