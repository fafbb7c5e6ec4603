/*
 * Sends real mouse, wheel and key input to browser panes and the main window, then checks what the
 * page's script reports and what the window does in answer. An HTTP server on its own thread
 * serves one page for the whole run and records the requested paths under a mutex. The window, its
 * parts, the state store and the install folder are built afresh for each test. openCatalogue and
 * loadAndConnect wait for a first report, so that the input sent afterwards meets a running
 * script. Command lines the window wants to start are only recorded.
 */
#include "common/gui/GuiText.h"
#include "common/state/Settings.h"
#include "common/state/StateStore.h"
#include "common/text/CommandLine.h"
#include "platform/branding/BrandingRecord.h"
#include "platform/requests/PaneBridge.h"
#include "platform/requests/PurchaseWindow.h"
#include "platform/shell/ConnectedParts.h"
#include "platform/shell/MainWindow.h"
#include "tests/support/TempFolder.h"

#include <httplib.h>

#include <QAbstractButton>
#include <QApplication>
#include <QListWidget>
#include <QMouseEvent>
#include <QStackedWidget>
#include <QWebEngineView>
#include <QWheelEvent>
#include <QtTest>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <tuple>
#include <vector>

namespace fs = std::filesystem;

namespace qiwu::platform {

namespace {

// Three elements at fixed places: an application to add, the purchase element and a plain link,
// over a page long enough to scroll.
const char* const cataloguePage = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><style>
body { margin: 0; height: 4000px; }
.box { position: absolute; left: 10px; width: 200px; height: 40px; display: block; }
</style></head><body>
<a class="box" style="top: 10px" id="notes" name="ryx" href="/followed">notes</a>
<div class="box" style="top: 70px" id="pay" name="ryxpay">buy</div>
<a class="box" style="top: 130px" href="/followed">plain</a>
</body></html>)";

// Each point lies on the middle line of its box in cataloguePage: the first box covers x 10 to 210
// and y 10 to 50, so (60, 30) is inside it. The next two boxes start 60 pixels further down each,
// hence y 90 and 150. The point (400, 300) is to the right of and below all three.
const QPoint onNotes(60, 30);
const QPoint onPay(60, 90);
const QPoint onPlainLink(60, 150);
const QPoint onNothing(400, 300);

// Answers Ok at once, so no test hangs on a dialog that nobody is there to close.
class RecordingBoxes final : public gui::MessageBoxes {
public:
    gui::BoxAnswer show(const gui::BoxRequest&) override { return gui::BoxAnswer::Ok; }
};

using Report = std::tuple<QString, QString, qint64>;

} // namespace

// The panes with a page from a loopback server: real input in, element events out, default actions
// cancelled by the page itself; then the main window's requests through them.
class PaneRequestsTest : public QObject {
    Q_OBJECT

private:
    httplib::Server m_server;
    std::thread m_serverThread;
    int m_port = 0;
    // Guards m_paths, which the server's threads append to while the test thread reads and clears
    // it.
    std::mutex m_pathsMutex;
    std::vector<std::string> m_paths;

    std::unique_ptr<test::TempFolder> m_install;
    // The current folder before the test, put back by cleanup() before the temporary folder is
    // removed.
    fs::path m_previousFolder;
    state::Settings m_settings = state::Settings::defaults();
    RecordingBoxes m_boxes;
    // Filled by the callback given to MainWindow in openCatalogue; an empty list means that no
    // start was asked for.
    std::vector<text::Text> m_started;
    // Handed to ConnectedParts; the tests read it back to see which application keys were added.
    text::TextList m_catalogueKeys;
    std::unique_ptr<state::StateStore> m_store;
    BrandingRecord m_branding;
    std::unique_ptr<ConnectedParts> m_parts;
    std::unique_ptr<MainWindow> m_window;

    QString address(const char* path) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path);
    }

    // Compares the whole path, without a query: a request for "/topapp?again" is recorded as
    // "/topapp".
    bool requested(const std::string& path) {
        const std::lock_guard lock(m_pathsMutex);
        return std::find(m_paths.begin(), m_paths.end(), path) != m_paths.end();
    }

    // The web view takes its input through an inner widget, which it exposes as its focus proxy.
    // Looked up on each use, since the view may not have one yet; until then the view itself gets
    // the event.
    static QWidget* input(QWebEngineView& view) { return view.focusProxy() ? view.focusProxy() : &view; }

    // Loads the page and moves the pointer over an empty place until the page's script reports.
    static bool loadAndConnect(QWebEngineView& view, const QUrl& url, const std::vector<Report>& reports,
                               QPoint empty = onNothing) {
        // The spy is set up before setUrl so that no signal is missed. The caller passes an empty
        // report list, because a leftover entry would end the later wait before the new page's
        // script has reported.
        QSignalSpy loaded(&view, &QWebEngineView::loadFinished);
        view.setUrl(url);
        if (!loaded.wait(20000) || !loaded.front().front().toBool())
            return false;
        // Shifts the pointer by 0 to 6 pixels and then back to 0, so each try is a real move;
        // repeating one position might produce no event.
        int step = 0;
        return QTest::qWaitFor(
            [&] {
                QTest::mouseMove(input(view), empty + QPoint(step++ % 7, 0));
                return !reports.empty();
            },
            20000);
    }

    // The script's result arrives asynchronously, so -1 marks "no answer yet" and is also what the
    // caller gets if none comes within 5 seconds. An unscrolled page gives 0.
    static int scrollOf(QWebEngineView& view) {
        int scrolled = -1;
        view.page()->runJavaScript(QStringLiteral("window.scrollY"),
                                   [&](const QVariant& value) { scrolled = value.toInt(); });
        static_cast<void>(QTest::qWaitFor([&] { return scrolled >= 0; }, 5000));
        return scrolled;
    }

    // The host is found as a child of the view's page; null if the page has none.
    static PaneHost* hostOf(QWebEngineView& view) { return view.page()->findChild<PaneHost*>(); }

    // Finds a control by object name and type together; a name that belongs to another widget type
    // gives null.
    template <typename Widget = QWidget> Widget* control(const char* name) {
        return m_window->findChild<Widget*>(QString::fromUtf8(name));
    }

    // Takes only windows that are not hidden. The list is a copy of pointers, so cleanup() can
    // delete the windows while walking through it.
    static std::vector<PurchaseWindow*> purchaseWindows() {
        std::vector<PurchaseWindow*> found;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* window = qobject_cast<PurchaseWindow*>(widget); window && !window->isHidden())
                found.push_back(window);
        return found;
    }

    // The exact line expected in m_started after an application is added: up.ryx in the install
    // folder with its argument.
    text::Text updaterLine() const { return text::composeCommandLine(*m_install / "up.ryx", "-ryx"); }

    // For the key "notes" this writes app/notes/notes.ryx and app/notes/notes.dat, the latter with
    // bt=notes under [ini].
    void installApplication(const std::string& key) {
        const fs::path folder = m_install->native() / "app" / key;
        fs::create_directories(folder);
        test::writeNative(folder / (key + ".ryx"), "program");
        test::writeNative(folder / (key + ".dat"), "[ini]\r\nbt=" + key + "\r\n");
    }

    // The main window on the loopback site, showing the online catalogue with its script connected.
    bool openCatalogue(std::vector<Report>& reports) {
        // Set before the parts and the window are built, as both receive it in their constructors.
        m_settings.siteHost = "127.0.0.1:" + std::to_string(m_port);
        m_parts = std::make_unique<ConnectedParts>(
            ConnectedParts::Globals{m_catalogueKeys, *m_store, m_branding}, m_settings, m_boxes);
        // The window refers to the parts and the store, so it is made last here and reset first in
        // cleanup().
        m_window = std::make_unique<MainWindow>(ShellServices{
            *m_store, m_boxes, *m_parts, m_settings.siteHost, "platform", [] { return text::Text(" -ryx"); },
            [this](std::string_view line) {
                // Keeps the line and reports success without running anything.
                m_started.emplace_back(line);
                return true;
            }});
        m_window->show();
        if (!QTest::qWaitForWindowExposed(m_window.get()))
            return false;
        auto* pane = control<QWebEngineView>("超文本界面框1");
        // Connected before the button is pressed, so the first report of the new page is not
        // missed.
        connect(hostOf(*pane), &PaneHost::reported, this,
                [&reports](const QString& id, const QString& name, qint64 type) {
                    reports.emplace_back(id, name, type);
                });
        QSignalSpy loaded(pane, &QWebEngineView::loadFinished);
        QTest::mouseClick(control("图形按钮3"), Qt::LeftButton);
        // Checked without waiting: the click must switch the page and set the address before it
        // returns.
        if (control<QStackedWidget>("选择夹1")->currentIndex() != MainWindow::OnlineCatalogue ||
            pane->url() != QUrl(address("/app")))
            return false;
        // Any finished load at this address is enough here; the wait for a report below shows that
        // the page's script is running.
        if (!QTest::qWaitFor([&] { return !loaded.isEmpty() && pane->url() == QUrl(address("/app")); },
                             20000))
            return false;
        // After the button, the next mouse move counts as a request, as
        // catalogueButtonMakesTheNextMouseMoveCount checks. Probing over the empty place uses that
        // up without naming an application.
        int step = 0;
        return QTest::qWaitFor(
            [&] {
                QTest::mouseMove(input(*pane), onNothing + QPoint(step++ % 7, 0));
                return !reports.empty();
            },
            20000);
    }

private slots:
    void initTestCase() {
        // Every path gets the same page, so a followed link shows up only in m_paths. The handler
        // runs on a server thread, hence the lock.
        m_server.Get(R"(/.*)", [this](const httplib::Request& request, httplib::Response& response) {
            {
                const std::lock_guard lock(m_pathsMutex);
                m_paths.push_back(request.path);
            }
            response.set_content(cataloguePage, "text/html; charset=utf-8");
        });
        // One request per connection, so the server stops at once at the end instead of waiting out the
        // browser's idle connections.
        m_server.set_keep_alive_max_count(1);
        // Takes any free port, so that parallel runs don't collide; a failure gives a value that
        // is not positive.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        QVERIFY(m_port > 0);
        // listen_after_bind blocks until stop() is called, so it needs a thread of its own.
        m_serverThread = std::thread([this] { m_server.listen_after_bind(); });
    }

    void cleanupTestCase() {
        // stop() lets the listening call return, which the join then waits for. The thread is not
        // joinable if binding failed and it was never started.
        m_server.stop();
        if (m_serverThread.joinable())
            m_serverThread.join();
    }

    void init() {
        m_install = std::make_unique<test::TempFolder>();
        // Remembered before the switch to the install folder, or the way back would be lost.
        m_previousFolder = fs::current_path();
        fs::current_path(m_install->native());
        m_store = std::make_unique<state::StateStore>();
        m_started.clear();
        m_catalogueKeys.clear();
        // Without this, a payment address set by one test would carry over into the next.
        m_branding = {};
        const std::lock_guard lock(m_pathsMutex);
        m_paths.clear();
    }

    void cleanup() {
        // Purchase windows have no parent, so destroying the main window would not take them
        // along.
        for (PurchaseWindow* window : purchaseWindows())
            delete window;
        // Users go before what they use: the window, then the parts, then the store.
        m_window.reset();
        m_parts.reset();
        m_store.reset();
        // Leaves the folder before it is deleted, as some systems refuse to remove a current
        // folder.
        fs::current_path(m_previousFolder);
        m_install.reset();
    }

    void clicksReachTheHandlerAndLinksStay() {
        QWebEngineView view;
        view.resize(600, 400);
        std::vector<Report> reports;
        reportPaneEvents(view, [&](const PaneElement& element, std::int64_t type) {
            reports.emplace_back(gui::fromGbk(element.id), gui::fromGbk(element.name), type);
        });
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const QUrl page(address("/page"));
        QVERIFY(loadAndConnect(view, page, reports));

        // Matches id, name and event type together, so a click reported for another element does
        // not count.
        const auto sawClick = [&](const QString& id, const QString& name) {
            return std::find(reports.begin(), reports.end(), Report{id, name, paneEvent::click}) !=
                   reports.end();
        };
        QTest::mouseClick(input(view), Qt::LeftButton, {}, onNotes);
        QVERIFY(
            QTest::qWaitFor([&] { return sawClick(QStringLiteral("notes"), QStringLiteral("ryx")); }, 5000));
        QTest::mouseClick(input(view), Qt::LeftButton, {}, onPlainLink);
        // The plain link has neither id nor name, so its click arrives with both empty.
        QVERIFY(QTest::qWaitFor([&] { return sawClick(QString(), QString()); }, 5000));
        const auto has = [&](qint64 type) {
            return std::any_of(reports.begin(), reports.end(),
                               [&](const Report& r) { return std::get<2>(r) == type; });
        };
        QVERIFY(has(paneEvent::buttonDown));
        QVERIFY(has(paneEvent::buttonUp));
        QVERIFY(has(paneEvent::mouseMove));
        QVERIFY(has(paneEvent::entering));
        // A followed link would have asked the server for its page by now.
        QTest::qWait(500);
        // Both clicked links lead to /followed, so this one check covers them.
        QVERIFY(!requested("/followed"));
        QCOMPARE(view.url(), page);

        QCOMPARE(scrollOf(view), 0);
        // An angle of -120 is one notch of a common wheel, 15 degrees in eighths of a degree, and
        // negative means scrolling down.
        QWheelEvent wheel(onNothing, input(view)->mapToGlobal(onNothing), QPoint(), QPoint(0, -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(input(view), &wheel);
        QVERIFY(QTest::qWaitFor([&] { return has(paneEvent::wheel); }, 5000));
        // Unlike the clicks, the wheel must keep its default action: it is reported and the page
        // still scrolls.
        QVERIFY(QTest::qWaitFor([&] { return scrollOf(view) > 0; }, 5000));

        // The next document of the pane reports as well.
        reports.clear();
        QVERIFY(loadAndConnect(view, QUrl(address("/next")), reports));
    }

    void catalogueClickAddsTheApplication() {
        installApplication("notes");
        std::vector<Report> reports;
        QVERIFY(openCatalogue(reports));
        QVERIFY(requested("/app"));
        QTest::mouseClick(input(*control<QWebEngineView>("超文本界面框1")), Qt::LeftButton, {}, onNotes);
        // The condition is tested between rounds of event handling, so once the line is there the
        // handler has finished and the checks below need no waits.
        QVERIFY(QTest::qWaitFor([&] { return !m_started.empty(); }, 5000));
        QCOMPARE(m_started, std::vector<text::Text>{updaterLine()});
        QCOMPARE(m_store->getRunTarget(), text::Text("notes"));
        QCOMPARE(control<QStackedWidget>("选择夹1")->currentIndex(), int(MainWindow::InstalledApps));
        QCOMPARE(m_catalogueKeys, text::TextList{"notes"});
        QCOMPARE(control<QListWidget>("超级列表框1")->count(), 1);
        // Leaves a followed link time to reach the server before its absence is checked.
        QTest::qWait(300);
        QVERIFY(!requested("/followed"));
    }

    void catalogueButtonMakesTheNextMouseMoveCount() {
        installApplication("notes");
        std::vector<Report> reports;
        QVERIFY(openCatalogue(reports));
        auto* pane = control<QWebEngineView>("超文本界面框1");
        // The probe's moves have armed the panes: a move over the application asks for nothing.
        QTest::mouseMove(input(*pane), onNotes);
        // Waits for the report of this very move; otherwise the empty m_started could just mean
        // that the move had not arrived yet.
        QVERIFY(QTest::qWaitFor(
            [&] {
                return std::find(reports.begin(), reports.end(),
                                 Report{QStringLiteral("notes"), QStringLiteral("ryx"),
                                        paneEvent::mouseMove}) != reports.end();
            },
            5000));
        QVERIFY(m_started.empty());

        // The button loads the page again, so the next move has to wait until the new document is
        // attached.
        QSignalSpy attached(hostOf(*pane), &PaneHost::attached);
        QTest::mouseClick(control("图形按钮3"), Qt::LeftButton);
        QVERIFY(attached.wait(20000));
        QVERIFY(m_started.empty());
        // The point (65, 30) is still inside the box but differs from the last position, so the
        // pointer really moves.
        QTest::mouseMove(input(*pane), onNotes + QPoint(5, 0));
        QVERIFY(QTest::qWaitFor([&] { return !m_started.empty(); }, 5000));
        QCOMPARE(m_started, std::vector<text::Text>{updaterLine()});
    }

    void purchaseOpensOnceWithItsCaptionAndPage() {
        m_branding.supportContact = "12345";
        // The branding record holds GBK bytes, so the address is converted first.
        m_branding.paymentUrl = gui::toGbk(address("/pay"));
        std::vector<Report> reports;
        QVERIFY(openCatalogue(reports));
        auto* pane = control<QWebEngineView>("超文本界面框1");
        QTest::mouseClick(input(*pane), Qt::LeftButton, {}, onPay);
        QVERIFY(QTest::qWaitFor([] { return !purchaseWindows().empty(); }, 5000));
        PurchaseWindow* window = purchaseWindows().front();
        QCOMPARE(window->windowTitle(),
                 QStringLiteral("自全动自助购买系统 过程中出现问题联系 官方QQ：12345"));
        QCOMPARE(window->size(), QSize(1024, 800));
        // The pane starts 2 pixels left of and 4 above the window's corner and ends at x 1016 and
        // y 768, short of the 1024 by 800 window.
        QCOMPARE(window->pane().geometry(), QRect(-2, -4, 1018, 772));
        QCOMPARE(window->pane().url(), QUrl(address("/pay")));
        QVERIFY(QTest::qWaitFor([&] { return requested("/pay"); }, 10000));
        QVERIFY(window->parentWidget() == nullptr);

        // A second request brings back the one window with its page loaded afresh.
        QTest::qWait(300);
        {
            // Forgets the first /pay, so that only a new load can satisfy the next wait.
            const std::lock_guard lock(m_pathsMutex);
            m_paths.clear();
        }
        QTest::mouseClick(input(*pane), Qt::LeftButton, {}, onPay);
        QVERIFY(QTest::qWaitFor([&] { return requested("/pay"); }, 10000));
        // Compares pointers: the same window must still be the only one.
        QCOMPARE(purchaseWindows(), std::vector<PurchaseWindow*>{window});
        QVERIFY(m_started.empty());
    }

    void featuredPaneOpensNoPurchase() {
        m_branding.paymentUrl = gui::toGbk(address("/pay"));
        std::vector<Report> ignored;
        QVERIFY(openCatalogue(ignored));
        auto* featured = control<QWebEngineView>("超文本界面框2");
        // Kept apart from the catalogue's reports, which would otherwise end the wait in
        // loadAndConnect too early.
        std::vector<Report> reports;
        connect(hostOf(*featured), &PaneHost::reported, this,
                [&reports](const QString& id, const QString& name, qint64 type) {
                    reports.emplace_back(id, name, type);
                });
        // The pane shows only part of its view: the empty place is taken inside that part.
        QVERIFY(loadAndConnect(*featured, QUrl(address("/topapp?again")), reports, QPoint(120, 300)));
        QTest::mouseClick(input(*featured), Qt::LeftButton, {}, onPay);
        // The click must be seen to arrive first; only then does a missing purchase window say
        // anything about this pane.
        QVERIFY(QTest::qWaitFor(
            [&] {
                return std::find(reports.begin(), reports.end(),
                                 Report{QStringLiteral("pay"), QStringLiteral("ryxpay"), paneEvent::click}) !=
                       reports.end();
            },
            5000));
        QTest::qWait(300);
        QVERIFY(purchaseWindows().empty());
    }

    void itemActivationAndBackButton() {
        installApplication("notes");
        std::vector<Report> reports;
        QVERIFY(openCatalogue(reports));
        auto* pages = control<QStackedWidget>("选择夹1");
        QTest::mouseClick(control("图形按钮4"), Qt::LeftButton);
        QCOMPARE(pages->currentIndex(), int(MainWindow::InstalledApps));
        QCOMPARE(m_catalogueKeys, text::TextList{"notes"});

        auto* list = control<QListWidget>("超级列表框1");
        QCOMPARE(list->count(), 1);
        // No selected row asks for nothing.
        list->clearSelection();
        // Emits the signal directly, since neither mouse nor keyboard would readily activate a row
        // that is not selected.
        emit list->itemActivated(list->item(0));
        QVERIFY(m_started.empty());

        // Taken while the list is shown, so that the row has a laid-out rectangle.
        const QPoint centre = list->visualItemRect(list->item(0)).center();
        // Enter on the selected item: the keyboard's activation.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, centre);
        // A single click only selects the row; it must not start anything.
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
        // Exactly one line: acting on both the second press and the double-click would leave two.
        QCOMPARE(m_started, std::vector<text::Text>{updaterLine()});
        QCOMPARE(m_store->getRunTarget(), text::Text("notes"));
        QCOMPARE(pages->currentIndex(), int(MainWindow::InstalledApps));
    }
};

} // namespace qiwu::platform

int main(int argc, char** argv) {
    // As the launcher does, before the application object exists, for the browser panes.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    // Declared after the application object and so destroyed before it, as its widgets need the
    // application to exist.
    qiwu::platform::PaneRequestsTest test;
    // The result is the number of failed tests, so 0 means success to the caller.
    return QTest::qExec(&test, argc, argv);
}

#include "PaneRequestsTest.moc"
