// The main window's rounded outline and frame, and bringing a window of another process back.
#include "platform/chrome/WindowChrome.h"

#include "tests/platform/chrome/XProbe.h"
#include "tests/support/ChildProcess.h"

#include <QImage>
#include <QLabel>
#include <QtTest>

#include <string>
#include <vector>

using namespace qiwu;

namespace {

// Builds the string from the list's length, so zero bytes survive: bytes({0, 1}) holds two
// characters, where a plain C string would end at the first zero.
std::string bytes(std::initializer_list<unsigned char> values) {
    return std::string(values.begin(), values.end());
}

} // namespace

// Lets addColumn and QFETCH carry the corner flags as std::string through the test table, which
// stores its values by meta type.
Q_DECLARE_METATYPE(std::string)

class WindowChromeTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this once, before the first test function. A folder already set in the
    // environment is kept.
    void initTestCase() {
        // Outside CTest the test programs are looked for beside this one.
        if (qEnvironmentVariableIsEmpty("QIWU_TEST_BIN_DIR"))
            qputenv("QIWU_TEST_BIN_DIR", QCoreApplication::applicationDirPath().toUtf8());
    }

    // Each row names points that must stay in the mask and points that must be cut from it. Pixels
    // count from 0, so the far corner of a 1024 × 643 window is 1023, 642.
    void maskOfTheRoundedWindow_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("cornerSize");
        QTest::addColumn<std::string>("squareCorners");
        QTest::addColumn<QList<QPoint>>("inside");
        QTest::addColumn<QList<QPoint>>("outside");

        // A 5 × 5 ellipse takes exactly the outermost pixel of each corner.
        const QList<QPoint> launcherCorners{{0, 0}, {1023, 0}, {0, 642}, {1023, 642}};
        // The two neighbours of each corner pixel, the middle of each edge, the centre and one
        // point just inside: a cut one pixel too large loses at least one of them.
        const QList<QPoint> launcherKept{{1, 0},      {0, 1},      {1022, 0},   {1023, 1}, {1, 642},
                                         {0, 641},    {1022, 642}, {1023, 641}, {512, 0},  {0, 321},
                                         {1023, 321}, {512, 642},  {512, 321},  {2, 2}};
        QTest::newRow("launcher window, size 5")
            << QSize(1024, 643) << 5 << std::string() << launcherKept << launcherCorners;
        // With each flag at 1 the corner pixels move over to the kept points, and nothing is left
        // to be cut.
        QTest::newRow("all four corners squared") << QSize(1024, 643) << 5 << bytes({1, 1, 1, 1})
                                                  << launcherKept + launcherCorners << QList<QPoint>{};
        // The flags go top-left, top-right, bottom-left, bottom-right. The 2 in the last place
        // leaves its corner round, so a value other than 0 is not enough to square one.
        QTest::newRow("1, 0, 0, 2 squares the top-left corner only")
            << QSize(1024, 643) << 5 << bytes({1, 0, 0, 2}) << launcherKept + QList<QPoint>{{0, 0}}
            << QList<QPoint>{{1023, 0}, {0, 642}, {1023, 642}};
        // The second byte squares the top-right corner; the two corners without a byte stay round,
        // as does the one with 0.
        QTest::newRow("flags shorter than four bytes square what they name")
            << QSize(1024, 643) << 5 << bytes({0, 1}) << QList<QPoint>{{1023, 0}}
            << QList<QPoint>{{0, 0}, {0, 642}, {1023, 642}};
        // With a larger ellipse the cut follows the curve: row 0 loses 7 pixels at each end, row 2 three.
        QTest::newRow("size 20 follows the ellipse")
            << QSize(200, 100) << 20 << std::string()
            << QList<QPoint>{{7, 0}, {192, 0}, {3, 2}, {196, 97}, {0, 10}, {199, 90}, {100, 99}}
            << QList<QPoint>{{6, 0}, {193, 0}, {2, 2}, {197, 97}, {0, 3}, {199, 96}};
        // The bottom row would lose pixels 193 to 199 to the curve, so 195, 99 is kept only if the
        // corner is left whole.
        QTest::newRow("squared corner of size 20 is the whole square")
            << QSize(200, 100) << 20 << bytes({0, 0, 0, 1}) << QList<QPoint>{{199, 99}, {195, 99}, {199, 95}}
            << QList<QPoint>{{0, 0}, {199, 0}, {0, 99}};
        QTest::newRow("size 1 leaves the corners square")
            << QSize(100, 50) << 1 << std::string() << QList<QPoint>{{0, 0}, {99, 0}, {0, 49}, {99, 49}}
            << QList<QPoint>{};
        // An ellipse of 500 exceeds both sides of a 40 × 20 window. The corners must still be cut
        // while the middles of the edges remain.
        QTest::newRow("size beyond the window is held to it")
            << QSize(40, 20) << 500 << std::string() << QList<QPoint>{{20, 0}, {0, 10}, {20, 19}}
            << QList<QPoint>{{0, 0}, {39, 0}, {0, 19}, {39, 19}};
    }

    // The window is never shown: mask() returns the region set on the widget, so no window manager
    // has a part in the result.
    void maskOfTheRoundedWindow() {
        QFETCH(QSize, size);
        QFETCH(int, cornerSize);
        QFETCH(std::string, squareCorners);
        QFETCH(QList<QPoint>, inside);
        QFETCH(QList<QPoint>, outside);

        QWidget window;
        window.resize(size);
        platform::roundWindow(window, cornerSize, squareCorners);
        const QRegion mask = window.mask();
        // Nothing beyond the window, and its whole extent.
        QCOMPARE(mask.boundingRect(), QRect(QPoint(0, 0), size));
        // A failed check leaves the test function at once, so the message names the first wrong
        // point: "cut" for one that should have stayed, "kept" below for one that should have
        // gone.
        for (const QPoint& point : inside)
            QVERIFY2(mask.contains(point),
                     qPrintable(QStringLiteral("cut: %1,%2").arg(point.x()).arg(point.y())));
        for (const QPoint& point : outside)
            QVERIFY2(!mask.contains(point),
                     qPrintable(QStringLiteral("kept: %1,%2").arg(point.x()).arg(point.y())));
    }

    // The frame strokes are as thick as the description says, in its colour, above the window's children.
    void frameIsPaintedAlongTheEdge() {
        QWidget window;
        window.resize(200, 100);
        // The label fills the whole window with its own background, so strokes painted by the
        // window itself would be hidden beneath it.
        auto* child = new QLabel(QStringLiteral("covers everything"), &window);
        child->setAutoFillBackground(true);
        child->setGeometry(window.rect());
        // The first byte is the thickness of the left and right strokes, the second that of the
        // top and bottom ones, and the last three are the colour, here red.
        platform::roundWindow(window, 20, {}, bytes({2, 3, 255, 0, 0}));
        const QImage image = window.grab().toImage();
        const QColor red(255, 0, 0);
        // Pairs of pixels on either side of each stroke's inner edge, taken mid-side, away from
        // the rounded corners. At width 200 the right stroke covers 198 and 199; at height 100 the
        // bottom one covers 97 to 99.
        const struct {
            QPoint point;
            bool framed;
        } cases[] = {
            {{0, 50}, true},    {{1, 50}, true},    {{2, 50}, false},   {{199, 50}, true}, {{198, 50}, true},
            {{197, 50}, false}, {{100, 0}, true},   {{100, 2}, true},   {{100, 3}, false}, {{100, 99}, true},
            {{100, 97}, true},  {{100, 96}, false}, {{100, 50}, false},
        };
        for (const auto& c : cases) {
            QCOMPARE(image.pixelColor(c.point) == red, c.framed);
        }
    }

    void frameTooShortDrawsNothing() {
        QWidget window;
        window.resize(60, 40);
        // Four bytes are one short of a full description. No frame widget may appear, yet the
        // outline must still be set, as a widget without a mask returns an empty region.
        platform::roundWindow(window, 5, {}, bytes({2, 3, 255, 0}));
        QVERIFY(window.findChild<QWidget*>(QStringLiteral("regionFrame")) == nullptr);
        QVERIFY(!window.mask().isEmpty());
    }

    // Which steps run for which flags; the window manager raises a window it activates, so the lack of
    // the raise step for (0, 1) cannot be seen on the screen.
    void restoreStepsFollowTheFlags_data() {
        QTest::addColumn<bool>("live");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("second");
        QTest::addColumn<QStringList>("steps");

        // The steps common to the rows with a live window, in the order they must run.
        const QStringList restoring{"isLive", "showNormal", "deiconify", "activate", "restore"};
        QTest::newRow("0, 0") << true << 0 << 0 << restoring + QStringList{"raise"};
        QTest::newRow("1, 1") << true << 1 << 1 << restoring + QStringList{"raise"};
        QTest::newRow("1, 0") << true << 1 << 0 << restoring + QStringList{"raise"};
        // Together with 1, 1 this shows that neither a second flag other than 0 nor a first flag
        // other than 0 drops the raise by itself.
        QTest::newRow("-1, 5") << true << -1 << 5 << restoring + QStringList{"raise"};
        QTest::newRow("0, 1 leaves out the raise") << true << 0 << 1 << restoring;
        // Once isLive answers false, no further step may run.
        QTest::newRow("window gone") << false << 0 << 0 << QStringList{"isLive"};
    }

    void restoreStepsFollowTheFlags() {
        QFETCH(bool, live);
        QFETCH(int, first);
        QFETCH(int, second);
        QFETCH(QStringList, steps);

        const os::WindowHandle handle = 4242;
        QStringList ran;
        QList<os::WindowHandle> handles;
        // Makes a step that notes its name and handle and returns a fixed result. The name and
        // result are captured by value because they are parameters that end when this call
        // returns; the two lists outlive the steps.
        const auto step = [&](const char* name, bool result) {
            return [&ran, &handles, name, result](os::WindowHandle window) {
                ran << QString::fromLatin1(name);
                handles << window;
                return result;
            };
        };
        // Steps are matched by position, and the lambdas share one type, so two swapped entries
        // would compile and record the wrong names.
        const platform::WindowSteps recording{step("isLive", live),    step("showNormal", true),
                                              step("deiconify", true), step("activate", true),
                                              step("restore", true),   step("raise", true)};
        platform::restoreWindow(handle, first, second, recording);
        QCOMPARE(ran, steps);
        // Each step that ran must have been given the same handle, with one entry per expected
        // step.
        QCOMPARE(handles, QList<os::WindowHandle>(steps.size(), handle));
    }

    void restoreBringsAMinimisedWindowOfAnotherProgramBack_data() {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("second");
        QTest::newRow("single-instance and tray: 0, 0") << 0 << 0;
        QTest::newRow("start request: 1, 1") << 1 << 1;
    }

    void restoreBringsAMinimisedWindowOfAnotherProgramBack() {
        QFETCH(int, first);
        QFETCH(int, second);
        test::XProbe x;
        QVERIFY2(x.connected(), "needs an X display: run it through tests/support/with-display.sh");
        test::XWindowProcess other("minimise me");
        QVERIFY(other.id != 0);
        QTRY_VERIFY(x.isViewable(other.id));
        x.iconify(other.id);
        // The window has to be seen gone first, or the checks after the restore could pass on its
        // earlier state. These checks poll because the window manager acts in its own time.
        QTRY_VERIFY(!x.isViewable(other.id));

        platform::restoreWindow(other.id, first, second);
        QTRY_VERIFY(x.isViewable(other.id));
        QTRY_COMPARE(x.activeWindow(), other.id);
    }

    void liveTestAsksTheServer() {
        QVERIFY(!platform::isLiveWindow(0));
        test::XWindowProcess other("alive");
        QVERIFY(other.id != 0);
        QVERIFY(platform::isLiveWindow(other.id));
        QVERIFY(os::postClose(other.id));
        QCOMPARE(other.process.waitForExit(), std::optional<int>(0));
        // The program's exit and the end of its window on the server are separate events, so this
        // is polled.
        QTRY_VERIFY(!platform::isLiveWindow(other.id));
    }

    void hideToTrayHidesTheWindowOnly() {
        QWidget window;
        window.resize(100, 80);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QRect before = window.geometry();
        platform::hideToTray(window);
        QVERIFY(!window.isVisible());
        test::XProbe x;
        // Qt's own visible flag changes at once; the server's view, read over another connection,
        // may follow later.
        QTRY_VERIFY(!x.isViewable(static_cast<std::int32_t>(window.winId())));
        // Still a window of this process, ready to come back.
        QVERIFY(platform::isLiveWindow(static_cast<std::int32_t>(window.winId())));
        QCOMPARE(window.geometry(), before);
    }
};

QTEST_MAIN(WindowChromeTest)
#include "WindowChromeTest.moc"
