#include "platform/webpanes/RequestStart.h"

#include "common/os/NativeWindows.h"
#include "common/state/StateStore.h"
#include "common/text/CommandLine.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempFolder.h"

#include <QApplication>
#include <QStackedWidget>
#include <QtTest>

#include <filesystem>
#include <memory>
#include <vector>

namespace fs = std::filesystem;

namespace qiwu::platform {

// The main window's part a start request works on: the page container with its five pages and the
// catalogue pane, with the window-system steps and the program starter recorded.
class RequestStartTest : public QObject {
    Q_OBJECT

private:
    // The current folder while a test runs. It has to outlive that use, so cleanup goes back to
    // m_previousFolder before it resets this.
    std::unique_ptr<test::TempFolder> m_install;
    fs::path m_previousFolder;
    std::unique_ptr<state::StateStore> m_store;
    std::unique_ptr<QStackedWidget> m_pages;
    // Owned by its page through the Qt parent, so it is destroyed with m_pages and must not be
    // deleted here.
    QWidget* m_pane = nullptr;
    // Each page switch with whether the catalogue pane was enabled at that moment.
    std::vector<std::pair<int, bool>> m_switches;
    std::vector<os::WindowHandle> m_restored;
    std::vector<text::Text> m_started;
    // The answer of the recorded starter; false plays a program that cannot be started.
    bool m_startWorks = true;

    void request(const text::Text& key) {
        requestStart(key, {*m_store, *m_pane, *m_pages, os::isLiveWindow,
                           [this](os::WindowHandle window) { m_restored.push_back(window); },
                           [this](std::string_view line) {
                               // The view only borrows its characters, so the line is copied. It
                               // is recorded before the answer is given, which lets a test check
                               // the command of a failed start too.
                               m_started.emplace_back(line);
                               return m_startWorks;
                           }});
    }

    text::Text updaterLine() const { return text::composeCommandLine(*m_install / "up.ryx", "-ryx"); }

private slots:
    void init() {
        m_install = std::make_unique<test::TempFolder>();
        m_previousFolder = fs::current_path();
        // The updater is started from the current folder, the launcher's own.
        fs::current_path(m_install->native());
        m_store = std::make_unique<state::StateStore>();
        m_store->setRunTarget("before");
        m_pages = std::make_unique<QStackedWidget>();
        for (int i = 0; i < 5; ++i) {
            m_pages->addWidget(new QWidget(m_pages.get()));
        }
        m_pane = new QWidget(m_pages->widget(pageIndex(MainWindowPage::OnlineCatalogue)));
        m_pages->setCurrentIndex(pageIndex(MainWindowPage::OnlineCatalogue));
        m_switches.clear();
        connect(m_pages.get(), &QStackedWidget::currentChanged, this,
                [this](int page) { m_switches.emplace_back(page, m_pane->isEnabled()); });
        m_restored.clear();
        m_started.clear();
        m_startWorks = true;
    }

    // Runs after each row, also after a failed check, so the next init starts from the original
    // current folder.
    void cleanup() {
        m_pages.reset();
        m_store.reset();
        fs::current_path(m_previousFolder);
        m_install.reset();
    }

    void runningApplicationIsBroughtBack() {
        test::XWindowProcess running("running notes");
        QVERIFY(running.id != 0);
        m_store->setHandle("notes", running.id);
        request("notes");
        QCOMPARE(m_restored, std::vector<os::WindowHandle>{running.id});
        QVERIFY(m_started.empty());
        QCOMPARE(m_store->getRunTarget(), text::Text("before"));
        QCOMPARE(m_pages->currentIndex(), pageIndex(MainWindowPage::LoadingNotice));
        // The pane is disabled while the loading page comes up, and enabled again after.
        QCOMPARE(m_switches,
                 (std::vector<std::pair<int, bool>>{{pageIndex(MainWindowPage::LoadingNotice), false}}));
        QVERIFY(m_pane->isEnabled());
    }

    void applicationNotRunningIsHandedToTheUpdater_data() {
        // All three rows expect the same outcome: a stale handle counts as none, and a starter
        // that answers false changes neither the run target nor the pages.
        QTest::addColumn<bool>("staleHandle");
        QTest::addColumn<bool>("startWorks");
        QTest::newRow("no handle") << false << true;
        QTest::newRow("stale handle") << true << true;
        QTest::newRow("updater does not start") << false << false;
    }

    void applicationNotRunningIsHandedToTheUpdater() {
        QFETCH(bool, staleHandle);
        QFETCH(bool, startWorks);
        if (staleHandle) {
            os::WindowHandle gone = 0;
            {
                test::XWindowProcess closed("closed notes");
                gone = closed.id;
                QVERIFY(os::postClose(gone));
                QVERIFY(closed.process.waitForExit().has_value());
            }
            QVERIFY(QTest::qWaitFor([&] { return !os::isLiveWindow(gone); }));
            m_store->setHandle("notes", gone);
        }
        m_startWorks = startWorks;
        request("notes");
        QVERIFY(m_restored.empty());
        QCOMPARE(m_store->getRunTarget(), text::Text("notes"));
        QCOMPARE(m_started, std::vector<text::Text>{updaterLine()});
        QCOMPARE(m_started.front().front(), '"');
        QCOMPARE(m_pages->currentIndex(), pageIndex(MainWindowPage::InstalledApps));
        QCOMPARE(m_switches,
                 (std::vector<std::pair<int, bool>>{{pageIndex(MainWindowPage::LoadingNotice), false},
                                                    {pageIndex(MainWindowPage::InstalledApps), true}}));
    }

    // The one rule for an application key: 1 to 64 bytes of ASCII letters, digits, "_" or "-" and whole
    // GBK characters; "pt" is the launcher's own. The key comes from a web page and becomes a folder, a
    // file and an address.
    void applicationKeysAreHandedToTheUpdater_data() {
        QTest::addColumn<QByteArray>("key");
        QTest::newRow("launcher") << QByteArray("pt");
        QTest::newRow("letters, digits, _ and -") << QByteArray("My_tool-2");
        QTest::newRow("64 characters") << QByteArray(64, 'k');
        QTest::newRow("Chinese") << QByteArray("\xBC\xC7\xCA\xC2\xB1\xBE"); // 记事本
    }

    void applicationKeysAreHandedToTheUpdater() {
        QFETCH(QByteArray, key);
        request(key.toStdString());
        QCOMPARE(m_store->getRunTarget(), key.toStdString());
        QCOMPARE(m_started, std::vector<text::Text>{updaterLine()});
    }

    void keyThatIsNoApplicationStartsNothing_data() {
        QTest::addColumn<QByteArray>("key");
        QTest::newRow("empty") << QByteArray("");
        QTest::newRow("dot") << QByteArray(".");
        QTest::newRow("parent folder") << QByteArray("..");
        QTest::newRow("encoded dot") << QByteArray("%2e");
        QTest::newRow("section header") << QByteArray("[jb]");
        QTest::newRow("quote") << QByteArray("a\"b");
        QTest::newRow("query") << QByteArray("x?y");
        QTest::newRow("fragment") << QByteArray("a#b");
        QTest::newRow("euro sign, one GBK byte") << QByteArray("\x80");
        QTest::newRow("lead byte then a backslash") << QByteArray("\x95\x5C..\x95\x5Cx");
        QTest::newRow("65 characters") << QByteArray(65, 'k');
        QTest::newRow("blank") << QByteArray("a b");
        QTest::newRow("backslash") << QByteArray("..\\..\\x");
        QTest::newRow("slash") << QByteArray("a/b");
        QTest::newRow("drive") << QByteArray("c:notes");
        QTest::newRow("control character") << QByteArray("no\ntes");
        QTest::newRow("not GBK") << QByteArray("\x81");
    }

    void keyThatIsNoApplicationStartsNothing() {
        QFETCH(QByteArray, key);
        request(key.toStdString());
        QVERIFY(m_started.empty());
        QVERIFY(m_restored.empty());
        QCOMPARE(m_store->getRunTarget(), text::Text("before"));
        QCOMPARE(m_pages->currentIndex(), pageIndex(MainWindowPage::InstalledApps));
    }
};

} // namespace qiwu::platform

// Supplies main with the application object that widgets need before they can be created.
QTEST_MAIN(qiwu::platform::RequestStartTest)
#include "RequestStartTest.moc"
