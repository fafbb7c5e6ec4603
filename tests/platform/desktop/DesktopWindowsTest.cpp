// The main window's rounded outline, and bringing a window of another process back.
#include "platform/desktop/DesktopWindows.h"

#include "tests/platform/desktop/XProbe.h"
#include "tests/support/ChildProcess.h"

#include <QtTest>

using namespace qiwu;

// Functions with a _data partner run once per row of its table; the others run once and work on
// real windows of this process or another.
class DesktopWindowsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // Outside CTest the test programs are looked for beside this one.
        if (qEnvironmentVariableIsEmpty("QIWU_TEST_BIN_DIR")) {
            // Set before any test starts a helper program, and only when the environment names no
            // folder.
            qputenv("QIWU_TEST_BIN_DIR", QCoreApplication::applicationDirPath().toUtf8());
        }
    }

    // Rows pair a window size and ellipse size with points that must stay and points that must be
    // cut.
    void maskOfTheRoundedWindow_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("cornerSize");
        QTest::addColumn<QList<QPoint>>("inside");
        QTest::addColumn<QList<QPoint>>("outside");

        // A 5 × 5 ellipse takes exactly the outermost pixel of each corner.
        const QList<QPoint> launcherCorners{{0, 0}, {1023, 0}, {0, 642}, {1023, 642}};
        // Neighbours of the four corner pixels, the middles of the edges, the centre and a point
        // just inside, so a cut that is too deep shows up.
        const QList<QPoint> launcherKept{{1, 0},      {0, 1},      {1022, 0},   {1023, 1}, {1, 642},
                                         {0, 641},    {1022, 642}, {1023, 641}, {512, 0},  {0, 321},
                                         {1023, 321}, {512, 642},  {512, 321},  {2, 2}};
        QTest::newRow("launcher window, size 5") << QSize(1024, 643) << 5 << launcherKept << launcherCorners;
        // With a larger ellipse the cut follows the curve: row 0 loses 7 pixels at each end, row 2 three.
        QTest::newRow("size 20 follows the ellipse")
            << QSize(200, 100) << 20
            << QList<QPoint>{{7, 0}, {192, 0}, {3, 2}, {196, 97}, {0, 10}, {199, 90}, {100, 99}}
            << QList<QPoint>{{6, 0}, {193, 0}, {2, 2}, {197, 97}, {0, 3}, {199, 96}};
        // An ellipse of one pixel removes nothing, so the corner pixels themselves are expected in
        // the mask.
        QTest::newRow("size 1 leaves the corners square")
            << QSize(100, 50) << 1 << QList<QPoint>{{0, 0}, {99, 0}, {0, 49}, {99, 49}} << QList<QPoint>{};
        // 500 is more than either side of the 40 × 20 window; the edges' middles must survive and
        // the corners must go.
        QTest::newRow("size beyond the window is held to it")
            << QSize(40, 20) << 500 << QList<QPoint>{{20, 0}, {0, 10}, {20, 19}}
            << QList<QPoint>{{0, 0}, {39, 0}, {0, 19}, {39, 19}};
    }

    void maskOfTheRoundedWindow() {
        QFETCH(QSize, size);
        QFETCH(int, cornerSize);
        QFETCH(QList<QPoint>, inside);
        QFETCH(QList<QPoint>, outside);

        QWidget window;
        window.resize(size);
        platform::roundWindow(window, cornerSize);
        const QRegion mask = window.mask();
        // Nothing beyond the window, and its whole extent.
        QCOMPARE(mask.boundingRect(), QRect(QPoint(0, 0), size));
        // The first wrong point ends the test and is named in the message.
        for (const QPoint& point : inside) {
            QVERIFY2(mask.contains(point),
                     qPrintable(QStringLiteral("cut: %1,%2").arg(point.x()).arg(point.y())));
        }
        for (const QPoint& point : outside) {
            QVERIFY2(!mask.contains(point),
                     qPrintable(QStringLiteral("kept: %1,%2").arg(point.x()).arg(point.y())));
        }
    }

    void restoreBringsAMinimisedWindowOfAnotherProgramBack() {
        test::XProbe x;
        QVERIFY2(x.connected(), "needs an X display: run it through tests/support/with-display.sh");
        test::XWindowProcess other("minimise me");
        QVERIFY(other.id != 0);
        QTRY_VERIFY(x.isViewable(other.id));
        x.iconify(other.id);
        // Waits until the window is really down; otherwise the checks below could succeed without
        // the restore doing anything.
        QTRY_VERIFY(!x.isViewable(other.id));

        platform::restoreWindow(other.id);
        QTRY_VERIFY(x.isViewable(other.id));
        // Being viewable does not make a window the active one, so the window manager's record is
        // checked as well.
        QTRY_COMPARE(x.activeWindow(), other.id);
    }

    void hideToTrayHidesTheWindowOnly() {
        QWidget window;
        window.resize(100, 80);
        window.show();
        // The window must have reached the screen before it is hidden, or there would be nothing
        // to take down.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QRect before = window.geometry();
        platform::hideToTray(window);
        QVERIFY(!window.isVisible());
        test::XProbe x;
        // The probe has its own connection, so the server may report the hiding slightly after Qt
        // does.
        QTRY_VERIFY(!x.isViewable(static_cast<std::int32_t>(window.winId())));
        // Still a window of this process, ready to come back.
        QVERIFY(os::isLiveWindow(static_cast<std::int32_t>(window.winId())));
        QCOMPARE(window.geometry(), before);
    }
};

// The moc output is included after the class because a Q_OBJECT class defined in a source file
// needs it there.
QTEST_MAIN(DesktopWindowsTest)
#include "DesktopWindowsTest.moc"
