// The tray piece on a real display with a tray (icewm): the icon and its tip, what each tray event does
// to the main window, the tray menu, and the confirmed exit against windows of other processes.
#include "platform/desktop/TrayController.h"

#include "common/os/FileSystem.h"
#include "platform/desktop/DesktopWindows.h"
#include "tests/platform/desktop/XProbe.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/RecordingBoxes.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WindowPing.h"

#include <QAction>
#include <QMenu>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>
#include <vector>

using namespace qiwu;

namespace {

// Stands in for the launcher's main window: frameless, with an icon.
std::unique_ptr<QWidget> makeMainWindow() {
    auto window = std::make_unique<QWidget>();
    window->setWindowFlag(Qt::FramelessWindowHint);
    window->resize(400, 300);
    QPixmap icon(22, 22);
    icon.fill(Qt::darkGreen);
    window->setWindowIcon(QIcon(icon));
    return window;
}

// For each time the tray handed the window back: whether the window was visible by then.
class WindowBacks {
public:
    explicit WindowBacks(const QWidget& window) : m_window(window) {}
    std::function<void()> callback() {
        return [this] { seen.push_back(m_window.isVisible()); };
    }
    std::vector<bool> seen;

private:
    const QWidget& m_window;
};

std::int32_t handleOf(QWidget& window) {
    return static_cast<std::int32_t>(window.winId());
}

// What the event loop returns when nothing ended it before the guard ran out.
constexpr int stillRunning = 99;

// Runs the application's event loop, starting with first, until something ends it or guardMs pass.
int runEventLoop(const std::function<void()>& first, int guardMs) {
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(stillRunning); });
    guard.start(guardMs);
    QTimer::singleShot(0, qApp, first);
    return QCoreApplication::exec();
}

// icewm's tray takes a moment to claim its selection after the window manager is up.
bool trayAvailable() {
    return QTest::qWaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 5000);
}

constexpr const char* noTray =
    "no system tray on this display: run the test through tests/support/with-display.sh, whose icewm "
    "provides one";

// Handles every event posted so far: whatever the code under test queued in reply to an event has then
// been done, also what must not happen.
bool handlePostedEvents() {
    bool reached = false;
    QMetaObject::invokeMethod(
        qApp, [&reached] { reached = true; }, Qt::QueuedConnection);
    return QTest::qWaitFor([&reached] { return reached; }, 5000);
}

// Qt's X11 tray icon is a small widget of its own that the tray takes in.
QWidget* trayIconWidget() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QLatin1String("QSystemTrayIconSys")) {
            return widget;
        }
    }
    return nullptr;
}

} // namespace

class TrayControllerTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<test::TempFolder> m_folder;
    test::RecordingBoxes m_boxes;

private slots:
    void initTestCase() {
        if (qEnvironmentVariableIsEmpty("QIWU_TEST_BIN_DIR")) {
            qputenv("QIWU_TEST_BIN_DIR", QCoreApplication::applicationDirPath().toUtf8());
        }
        // The event loop of these tests ends only through the code under test or a guard.
        QApplication::setQuitOnLastWindowClosed(false);
        QVERIFY2(test::XProbe().connected(),
                 "needs an X display: run it through tests/support/with-display.sh");
    }

    void init() {
        m_folder = std::make_unique<test::TempFolder>();
        QVERIFY(os::setCurrentFolder(m_folder->path()));
        m_boxes = {};
        m_boxes.answer = gui::BoxAnswer::Cancel;
    }

    void cleanup() {
        os::setCurrentFolder("\\");
        m_folder.reset();
    }

    void iconSitsInTheTrayWithItsTip() {
        QVERIFY2(trayAvailable(), noTray);
        state::StateStore store;
        auto window = makeMainWindow();
        platform::TrayController tray(*window, store, m_boxes);
        auto* icon = tray.findChild<QSystemTrayIcon*>(QStringLiteral("trayIcon"));
        QVERIFY(icon);
        QVERIFY(!tray.iconShown());

        tray.addIcon();
        QVERIFY(tray.iconShown());
        QCOMPARE(icon->toolTip(), QStringLiteral("栖梧应用平台V1.1"));
        QCOMPARE(icon->icon().cacheKey(), window->windowIcon().cacheKey());
        QWidget* inTray = trayIconWidget();
        QVERIFY2(inTray, "Qt did not make its X11 tray icon");
        test::XProbe x;
        QTRY_VERIFY(x.isReparented(handleOf(*inTray)));

        tray.addIcon();
        QCOMPARE(tray.findChildren<QSystemTrayIcon*>().size(), 1);
        tray.removeIcon();
        QVERIFY(!tray.iconShown());
        QVERIFY(!icon->isVisible());
    }

    void windowGoingRemovesTheIcon() {
        state::StateStore store;
        auto window = makeMainWindow();
        platform::TrayController tray(*window, store, m_boxes);
        tray.addIcon();
        QVERIFY(tray.iconShown());
        window.reset();
        QVERIFY(!tray.iconShown());
        // Nothing is left to act on, and nothing breaks.
        tray.addIcon();
        tray.onTrayEvent(platform::TrayEvent::Click);
        QVERIFY(!tray.iconShown());
    }

    void theHiddenMenuBelongsToTheWindow() {
        state::StateStore store;
        auto window = makeMainWindow();
        platform::TrayController tray(*window, store, m_boxes);
        auto* menu = window->findChild<QMenu*>(QStringLiteral("右击托盘"));
        QVERIFY(menu);
        QCOMPARE(menu->parentWidget(), window.get());
        QCOMPARE(menu->title(), QStringLiteral("右击托盘"));
        QVERIFY(!menu->isVisible());
        QCOMPARE(menu->actions().size(), 1);
        QCOMPARE(menu->actions().front()->text(), QStringLiteral("退出栖梧应用平台"));
    }

    // The icon's own mouse events, as the tray delivers them, reach the handler.
    void mouseOnTheIconRaisesTrayEvents_data() {
        QTest::addColumn<Qt::MouseButton>("button");
        QTest::addColumn<bool>("windowShown");
        QTest::addColumn<bool>("menuShown");
        QTest::newRow("left button: click") << Qt::LeftButton << true << false;
        QTest::newRow("right button: menu") << Qt::RightButton << false << true;
        QTest::newRow("middle button: nothing") << Qt::MiddleButton << false << false;
    }

    void mouseOnTheIconRaisesTrayEvents() {
        QFETCH(Qt::MouseButton, button);
        QFETCH(bool, windowShown);
        QFETCH(bool, menuShown);
        QVERIFY2(trayAvailable(), noTray);
        state::StateStore store;
        auto window = makeMainWindow();
        WindowBacks backs(*window);
        platform::TrayController tray(*window, store, m_boxes, backs.callback());
        tray.addIcon();
        QWidget* inTray = trayIconWidget();
        QVERIFY2(inTray, "Qt did not make its X11 tray icon");
        auto* menu = window->findChild<QMenu*>(QStringLiteral("右击托盘"));

        QTest::mouseClick(inTray, button);
        QVERIFY(handlePostedEvents());
        QCOMPARE(window->isVisible(), windowShown);
        QCOMPARE(menu->isVisible(), menuShown);
        QCOMPARE(backs.seen, windowShown ? std::vector<bool>{true} : std::vector<bool>{});
        menu->hide();
    }

    void clickBringsTheWindowBack_data() {
        QTest::addColumn<platform::TrayEvent>("event");
        QTest::addColumn<QString>("before"); // "hidden", "behind" another window, "minimised"
        const platform::TrayEvent click = platform::TrayEvent::Click;
        const platform::TrayEvent doubleClick = platform::TrayEvent::DoubleClick;
        QTest::newRow("click, hidden") << click << "hidden";
        QTest::newRow("double click, hidden") << doubleClick << "hidden";
        QTest::newRow("click, behind another window") << click << "behind";
        QTest::newRow("double click, minimised") << doubleClick << "minimised";
    }

    // Hidden, the window comes back where it was; visible, it is put in the middle of the screen. Either
    // way it is handed back once it shows, for its page, and, registered under "pt", comes in front.
    void clickBringsTheWindowBack() {
        QFETCH(platform::TrayEvent, event);
        QFETCH(QString, before);
        test::XProbe x;
        state::StateStore store;
        auto window = makeMainWindow();
        WindowBacks backs(*window);
        platform::TrayController tray(*window, store, m_boxes, backs.callback());
        window->move(40, 50);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        store.setHandle("pt", handleOf(*window));
        const QPoint shownAt = window->pos();

        std::unique_ptr<test::XWindowProcess> other;
        if (before == QLatin1String("hidden")) {
            platform::hideToTray(*window);
            QTRY_VERIFY(!x.isViewable(handleOf(*window)));
            // The window manager has let the window go, as it has long before a user clicks the icon;
            // a click before that could have its map undone by the withdrawal still in hand.
            QTRY_VERIFY(!x.isReparented(handleOf(*window)));
        } else if (before == QLatin1String("behind")) {
            other = std::make_unique<test::XWindowProcess>("in front");
            QVERIFY(other->id != 0);
            os::activate(other->id);
            QTRY_COMPARE(x.activeWindow(), other->id);
        } else {
            window->showMinimized();
            QTRY_VERIFY(!x.isViewable(handleOf(*window)));
        }

        tray.onTrayEvent(event);
        QCOMPARE(backs.seen, std::vector<bool>{true});
        QTRY_VERIFY(x.isViewable(handleOf(*window)));
        QTRY_COMPARE(x.activeWindow(), handleOf(*window));
        QVERIFY(!window->isMinimized());
        if (before == QLatin1String("hidden")) {
            QTRY_COMPARE(window->pos(), shownAt);
        } else {
            QTRY_COMPARE(window->frameGeometry().center(), window->screen()->availableGeometry().center());
        }
    }

    // An id under "pt" that an unrelated program holds by now (the launcher was killed, its id handed on)
    // is not restored: the window comes back, the unrelated one stays minimised.
    void clickLeavesAnUnrelatedWindowUnderPtAlone() {
        test::XProbe x;
        test::XWindowProcess unrelated("editor", "/");
        QVERIFY(unrelated.id != 0);
        x.iconify(unrelated.id);
        QTRY_VERIFY(!x.isViewable(unrelated.id));
        state::StateStore store;
        store.setHandle("pt", unrelated.id);
        auto window = makeMainWindow();
        platform::TrayController tray(*window, store, m_boxes);

        tray.onTrayEvent(platform::TrayEvent::Click);
        QTRY_VERIFY(x.isViewable(handleOf(*window)));
        // The window manager takes requests in order: once it has activated a window asked for after the
        // click, a restore that the click asked for would have been carried out.
        test::XWindowProcess marker("marker");
        QVERIFY(marker.id != 0);
        QVERIFY(os::activate(marker.id));
        QTRY_COMPARE(x.activeWindow(), marker.id);
        QVERIFY(!x.isViewable(unrelated.id));
        QVERIFY(unrelated.process.running());
    }

    // Of the icon's activations only three are tray events; the others do nothing.
    void activationsThatAreTrayEvents() {
        const struct {
            QSystemTrayIcon::ActivationReason reason;
            std::optional<platform::TrayEvent> event;
        } cases[] = {
            {QSystemTrayIcon::Trigger, platform::TrayEvent::Click},
            {QSystemTrayIcon::DoubleClick, platform::TrayEvent::DoubleClick},
            {QSystemTrayIcon::Context, platform::TrayEvent::Menu},
            {QSystemTrayIcon::MiddleClick, std::nullopt},
            {QSystemTrayIcon::Unknown, std::nullopt},
        };
        for (const auto& c : cases) {
            QCOMPARE(platform::trayEventOf(c.reason), c.event);
        }
    }

    // The menu opens 3 pixels right of and below the pointer, and either button selects its item, which
    // asks for confirmation; Cancel leaves everything as it was.
    void menuOpensAtThePointerAndAsksBeforeExit() {
        state::StateStore store;
        test::XWindowProcess application("application");
        QVERIFY(application.id != 0);
        store.setHandle("app", application.id);
        auto window = makeMainWindow();
        platform::TrayController tray(*window, store, m_boxes);
        tray.addIcon();
        auto* menu = window->findChild<QMenu*>(QStringLiteral("右击托盘"));
        const QPoint pointers[] = {{700, 400}, {300, 200}};
        const Qt::MouseButton buttons[] = {Qt::RightButton, Qt::LeftButton};
        for (std::size_t i = 0; i < std::size(buttons); ++i) {
            QCursor::setPos(pointers[i]);
            QTRY_COMPARE(QCursor::pos(), pointers[i]);
            tray.onTrayEvent(platform::TrayEvent::Menu);
            QTRY_VERIFY(menu->isVisible());
            QCOMPARE(menu->pos(), pointers[i] + QPoint(3, 3));

            QAction* exit = menu->actions().front();
            QTest::mouseClick(menu, buttons[i], {}, menu->actionGeometry(exit).center());
            QCOMPARE(m_boxes.requests.size(), i + 1);
            QTRY_VERIFY(!menu->isVisible());
        }
        const gui::BoxRequest& question = m_boxes.requests.front();
        QCOMPARE(question.message, QStringLiteral("你确定要退出平台？退出平台后所有平台软件将会一同退出!"));
        QCOMPARE(question.title, QStringLiteral("平台退出提示"));
        QCOMPARE(question.icon, gui::BoxIcon::Information);
        QCOMPARE(question.buttons, gui::BoxButtons::OkCancel);
        QVERIFY(tray.iconShown());
        // Once the application has answered a ping, it has handled any close request sent before.
        QVERIFY(test::pingWindow(application.id));
        QVERIFY(application.process.running());
    }

    void cancelledExitLeavesEverythingRunning() {
        state::StateStore store;
        test::XWindowProcess application("application");
        QVERIFY(application.id != 0);
        store.setHandle("app", application.id);
        auto window = makeMainWindow();
        platform::TrayController tray(*window, store, m_boxes);
        tray.addIcon();
        m_boxes.answer = gui::BoxAnswer::Cancel;

        QCOMPARE(runEventLoop([&] { tray.confirmExit(); }, 500), stillRunning);
        QCOMPARE(m_boxes.requests.size(), std::size_t{1});
        QVERIFY(tray.iconShown());
        QVERIFY(test::pingWindow(application.id));
        QVERIFY(application.process.running());
        QVERIFY(os::isLiveWindow(application.id));
    }

    // Two applications, a stale entry, a 0 entry and a program outside the install folder between them:
    // the two live windows of the install are asked to close (their programs end), the others are
    // skipped, the icon goes, the event loop ends with 0, and the registrations stay.
    void confirmedExitClosesTheRegisteredWindows() {
        state::StateStore store;
        test::XWindowProcess first("first application");
        test::XWindowProcess second("second application");
        test::XWindowProcess gone("gone application");
        test::XWindowProcess editor("editor", "/");
        QVERIFY(first.id != 0 && second.id != 0 && gone.id != 0 && editor.id != 0);
        QVERIFY(os::postClose(gone.id));
        QCOMPARE(gone.process.waitForExit(), std::optional<int>(0));
        QTRY_VERIFY(!os::isLiveWindow(gone.id));
        store.setHandle("first", first.id);
        store.setHandle("gone", gone.id);
        store.setHandle("none", 0);
        store.setHandle("editor", editor.id);
        store.setHandle("second", second.id);

        auto window = makeMainWindow();
        platform::TrayController tray(*window, store, m_boxes);
        tray.addIcon();
        m_boxes.answer = gui::BoxAnswer::Ok;

        QCOMPARE(runEventLoop([&] { tray.confirmExit(); }, 10000), 0);
        QCOMPARE(m_boxes.requests.size(), std::size_t{1});
        QVERIFY(!tray.iconShown());
        QCOMPARE(first.process.waitForExit(), std::optional<int>(0));
        QCOMPARE(second.process.waitForExit(), std::optional<int>(0));
        QVERIFY(test::pingWindow(editor.id));
        QVERIFY(editor.process.running());
        QCOMPARE(store.getHandle("first"), first.id);
        QCOMPARE(store.getHandle("gone"), gone.id);
    }

    void confirmedExitWithoutStateFileStillEnds() {
        state::StateStore store;
        auto window = makeMainWindow();
        platform::TrayController tray(*window, store, m_boxes);
        tray.addIcon();
        m_boxes.answer = gui::BoxAnswer::Ok;
        QCOMPARE(runEventLoop([&] { tray.confirmExit(); }, 10000), 0);
        QVERIFY(!tray.iconShown());
    }
};

QTEST_MAIN(TrayControllerTest)
#include "TrayControllerTest.moc"
