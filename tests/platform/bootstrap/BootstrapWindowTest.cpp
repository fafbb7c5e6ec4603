// The bootstrap window and its run with a network, message boxes and a program starter of the test's
// own: what the user sees, what is fetched and written, and that the updater is started in every case.
#include "platform/bootstrap/BootstrapRun.h"

#include "common/gui/GuiText.h"
#include "common/gui/GuiThread.h"
#include "common/http/DownloadMessages.h"
#include "common/http/UpdateTransport.h"
#include "common/os/Encoding.h"
#include "common/os/FileSystem.h"
#include "common/text/CommandLine.h"
#include "tests/common/http/TestServers.h"
#include "tests/support/GbkText.h"
#include "tests/support/RecordingBoxes.h"
#include "tests/support/ScriptedTransport.h"
#include "tests/support/ShortDigest.h"
#include "tests/support/TempFolder.h"

#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

using namespace qiwu;
namespace fs = std::filesystem;

namespace {

using test::gbk;
using test::shortMd5;

// What happened, in order, on whichever thread it happened.
class EventLog {
public:
    void add(const QString& event) {
        const std::lock_guard lock(m_mutex);
        m_events.push_back(event);
    }
    void clear() {
        const std::lock_guard lock(m_mutex);
        m_events.clear();
    }
    QStringList events() const {
        const std::lock_guard lock(m_mutex);
        return m_events;
    }

private:
    mutable std::mutex m_mutex;
    QStringList m_events;
};

// Holds the worker at one point until the test lets it go on.
class Gate {
public:
    void pass() {
        std::unique_lock lock(m_mutex);
        m_reached = true;
        m_changed.wait(lock, [this] { return m_open; });
    }
    void open() {
        const std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    bool reached() const {
        const std::lock_guard lock(m_mutex);
        return m_reached;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_reached = false;
    bool m_open = false;
};

// A fetch of a page throws something that no catch of std::exception would stop.
struct NotAStandardException {};

const text::Text manifestAddress = "http://update.test:8080/app/up/1.txt";

} // namespace

class BootstrapWindowTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<test::TempFolder> m_folder;
    EventLog m_log;
    std::unique_ptr<test::RecordingBoxes> m_boxes;
    std::shared_ptr<test::ScriptedTransport> m_transport;
    // The progress bar after each progress step of a download; -1 when the window was gone.
    std::vector<int> m_barAfterStep;
    bool m_pageThrows = false;
    QPointer<platform::BootstrapWindow> m_window;
    bool m_opened = false;
    bool m_ended = false;
    // Where a test holds the worker; opened at the latest in cleanup, so that a failed check never leaves
    // the worker waiting.
    std::unique_ptr<Gate> m_pageGate;
    std::unique_ptr<Gate> m_downloadGate;
    Gate* m_heldAtPage = nullptr;
    Gate* m_heldAtDownload = nullptr; // after the first progress step

    fs::path updaterFile() const { return m_folder->native() / "up.ryx"; }
    // The event of the updater's start: the file in the install folder (the current one) by its full
    // path, with "-ryx".
    QString startUpdater() const {
        return QStringLiteral("start ") +
               QString::fromStdString(text::composeCommandLine(*m_folder / "up.ryx", "-ryx"));
    }

    enum class Starter { Recorded, Real };
    enum class Ending { Recorded, Real };

    // Opens the window and starts its run as the launcher does, with the test's network and boxes. A recorded
    // starter or ending logs what it is asked to do; the real ones start the program and end the event loop.
    void open(Starter starter = Starter::Recorded, Ending ending = Ending::Recorded) {
        state::Settings settings = state::Settings::defaults();
        settings.updateHost = "update.test";
        platform::BootstrapCollaborators collaborators;
        collaborators.transport = m_transport;
        if (starter == Starter::Recorded) {
            collaborators.startProgram = [this](std::string_view commandLine) {
                m_log.add(QStringLiteral("start ") + QString::fromStdString(std::string(commandLine)));
                return true;
            };
        }
        if (ending == Ending::Recorded) {
            collaborators.endProgram = [this] {
                m_log.add(QStringLiteral("end"));
                m_ended = true;
            };
        }
        m_opened = true;
        m_window = new platform::BootstrapWindow;
        connect(m_window, &QObject::destroyed, this, [this] { m_log.add(QStringLiteral("destroyed")); });
        platform::BootstrapRun(settings, *m_boxes, std::move(collaborators)).start(*m_window);
    }

    // The progress bar's value once every change posted so far has been applied; -1 when the window
    // is gone. Called from the worker.
    int barNow() {
        int value = -1;
        gui::runOnGuiAndWait(qApp, [&] {
            if (m_window) {
                value = m_window->findChild<QProgressBar*>(QStringLiteral("progressBar"))->value();
            }
        });
        return value;
    }

    void waitForTheEnd() {
        if (!QTest::qWaitFor([this] { return m_ended; }, 10000)) {
            qFatal("the bootstrap did not end");
        }
    }

    static QString artifactFolder() {
        const QByteArray named = qgetenv("QIWU_ARTIFACT_DIR");
        return QString::fromLocal8Bit(named.isEmpty() ? qgetenv("QIWU_TEST_BIN_DIR") : named);
    }

private slots:
    void init() {
        m_folder = std::make_unique<test::TempFolder>();
        QVERIFY(os::setCurrentFolder(m_folder->path()));
        m_log.clear();
        m_boxes = std::make_unique<test::RecordingBoxes>();
        // The box stays up for a moment in which a worker that did not wait for it would run on.
        m_boxes->whileShown = [this] {
            m_log.add(QStringLiteral("box"));
            QTest::qWait(100);
            m_log.add(QStringLiteral("box closed"));
        };
        m_transport = std::make_shared<test::ScriptedTransport>();
        m_transport->onPage = [this](std::string_view url) {
            m_log.add(QStringLiteral("page ") + QString::fromStdString(std::string(url)));
            if (m_heldAtPage) {
                m_heldAtPage->pass();
            }
            if (m_pageThrows) {
                throw NotAStandardException{};
            }
        };
        m_transport->onDownload = [this](std::string_view url) {
            m_log.add(QStringLiteral("download ") + QString::fromStdString(std::string(url)));
        };
        m_transport->afterStep = [this](std::size_t step) {
            m_barAfterStep.push_back(barNow());
            if (step == 0 && m_heldAtDownload) {
                m_heldAtDownload->pass();
            }
        };
        m_barAfterStep.clear();
        m_pageThrows = false;
        m_heldAtPage = nullptr;
        m_heldAtDownload = nullptr;
        m_pageGate = std::make_unique<Gate>();
        m_downloadGate = std::make_unique<Gate>();
        m_opened = false;
        m_ended = false;
    }

    void cleanup() {
        m_pageGate->open();
        m_downloadGate->open();
        if (m_opened) {
            waitForTheEnd();
        }
        os::setCurrentFolder("\\");
        m_folder.reset();
    }

    void windowHasItsControls() {
        Gate& gate = *m_pageGate;
        m_heldAtPage = &gate;
        open();
        QVERIFY(m_window);
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
        QVERIFY(m_window->isWindow());
        QCOMPARE(m_window->parentWidget(), nullptr);
        QCOMPARE(m_window->windowModality(), Qt::NonModal);
        QCOMPARE(m_window->windowTitle(), QStringLiteral("正在更新程序必备文件"));
        QCOMPARE(m_window->size(), QSize(357, 168));
        QTRY_COMPARE(m_window->pos(), QPoint(50, 50));

        auto* label = m_window->findChild<QLabel*>(QStringLiteral("label"));
        QVERIFY(label);
        QCOMPARE(label->text(), QStringLiteral("正在更新：up.ryx 此文件是服务器自主升级检测程序\n\n"
                                               "如杀毒软件提示拦截请通过否则无法正常更新软件"));
        QCOMPARE(label->geometry(), QRect(32, 24, 296, 40));
        auto* bar = m_window->findChild<QProgressBar*>(QStringLiteral("progressBar"));
        QVERIFY(bar);
        QCOMPARE(bar->geometry(), QRect(40, 96, 280, 21));
        QCOMPARE(bar->minimum(), 0);
        QCOMPARE(bar->maximum(), 10000);
        QCOMPARE(bar->value(), 0);

        // The fetch starts as soon as the run is started, without anyone else asking.
        QTRY_VERIFY(gate.reached());
        const QString screenshot = artifactFolder() + QStringLiteral("/BootstrapWindow.png");
        QVERIFY2(m_window->grab().save(screenshot), qPrintable(screenshot));

        gate.open();
        waitForTheEnd();
        QVERIFY(!m_window);
    }

    void fetch_data() {
        QTest::addColumn<QByteArray>("manifest"); // "{right}" and "{upper}": the served bytes' short digest
        QTest::addColumn<QByteArray>("served");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<bool>("downloaded");
        QTest::addColumn<bool>("written");

        const QByteArray script("#!/bin/sh\necho up\n");
        static const char zeroFirst[] = "\0[up]up.ryx||http://f/up[/up]";
        QTest::newRow("right digest")
            << QByteArray("[up]up.ryx|{right}|http://f/up[/up]") << script << false << true << true;
        QTest::newRow("no digest") << QByteArray("[up]up.ryx||http://f/up[/up]") << script << false << true
                                   << true;
        QTest::newRow("digest of something else")
            << QByteArray("[up]up.ryx|0123456789abcdef|http://f/up[/up]") << script << false << true << false;
        // Only 16 lower-case hexadecimal digits are a digest; anything else in the field checks nothing.
        QTest::newRow("upper-case digest")
            << QByteArray("[up]up.ryx|{upper}|http://f/up[/up]") << script << false << true << true;
        QTest::newRow("zero as the field")
            << QByteArray("[up]up.ryx|0|http://f/up[/up]") << script << false << true << true;
        QTest::newRow("digest with a line break")
            << QByteArray("[up]up.ryx|{right}\r\n|http://f/up[/up]") << script << false << true << true;
        QTest::newRow("seventeen digits")
            << QByteArray("[up]up.ryx|{right}0|http://f/up[/up]") << script << false << true << true;
        QTest::newRow("first field names another file")
            << QByteArray("[up]other.exe|{right}|http://f/up[/up]") << script << false << true << true;
        QTest::newRow("empty download")
            << QByteArray("[up]up.ryx||http://f/up[/up]") << QByteArray() << false << true << false;
        QTest::newRow("download fails")
            << QByteArray("[up]up.ryx||http://f/up[/up]") << script << true << true << false;
        QTest::newRow("four fields") << QByteArray("[up]up.ryx|{right}|http://f/up|x[/up]") << script << false
                                     << false << false;
        QTest::newRow("two fields and a trailing bar")
            << QByteArray("[up]up.ryx|http://f/up|[/up]") << script << false << false << false;
        QTest::newRow("no manifest") << QByteArray() << script << false << false << false;
        QTest::newRow("zero byte before the block")
            << QByteArray(zeroFirst, sizeof zeroFirst - 1) << script << false << false << false;
    }

    void fetch() {
        QFETCH(QByteArray, manifest);
        QFETCH(QByteArray, served);
        QFETCH(bool, fails);
        QFETCH(bool, downloaded);
        QFETCH(bool, written);

        const text::Bytes content = served.toStdString();
        const QByteArray digest = QByteArray::fromStdString(shortMd5(content));
        manifest.replace("{right}", digest).replace("{upper}", digest.toUpper());
        if (!manifest.isEmpty()) {
            m_transport->pages[manifestAddress] = manifest.toStdString();
        }
        m_transport->files["http://f/up"] = {content, static_cast<std::int32_t>(content.size()), {}, fails};

        const bool mismatch = downloaded && !fails && !written && !content.empty();
        const bool told = fails || manifest.isEmpty();
        open();
        if (mismatch) {
            // The user is told on the window, and the program waits until the user has closed it: the
            // log shows the window's end, the start and the end only after the user's close.
            const QPointer<QLabel> label = m_window->findChild<QLabel*>(QStringLiteral("label"));
            QTRY_VERIFY(label && label->text().startsWith(QStringLiteral("up.ryx 校验失败")));
            const QString screenshot =
                artifactFolder() + QStringLiteral("/BootstrapWindowDigestMismatch.png");
            QVERIFY2(m_window->grab().save(screenshot), qPrintable(screenshot));
            QVERIFY(m_window);
            m_log.add(QStringLiteral("closed by user"));
            m_window->close();
        }
        waitForTheEnd();

        QStringList expected{QStringLiteral("page http://update.test:8080/app/up/1.txt")};
        if (downloaded) {
            expected << QStringLiteral("download http://f/up");
        }
        if (told) {
            expected << QStringLiteral("box") << QStringLiteral("box closed");
        }
        if (mismatch) {
            expected << QStringLiteral("closed by user");
        }
        // Steps 4 to 6 in every case, in order.
        expected << QStringLiteral("destroyed") << startUpdater() << QStringLiteral("end");
        QCOMPARE(m_log.events(), expected);
        QVERIFY(!m_window);

        if (told) {
            QCOMPARE(m_boxes->requests.size(), std::size_t{1});
            QCOMPARE(m_boxes->requests[0].message,
                     fails ? gui::fromGbk(http::unreachableMessage("http://f/up"))
                           : QStringLiteral("未能从更新服务器取得更新程序 up.ryx，本程序这次无法启动。\n"
                                            "请检查网络连接后重新打开本程序；如仍然失败，请联系客服。"));
            QCOMPARE(m_boxes->requests[0].buttons, gui::BoxButtons::Ok);
            QVERIFY(m_boxes->onGuiThread[0]);
        } else {
            QVERIFY(m_boxes->requests.empty());
        }
        QCOMPARE(fs::exists(updaterFile()), written);
        if (written) {
            QCOMPARE(test::readNative(updaterFile()), content);
            // A script or program that comes down can be run.
            QVERIFY((fs::status(updaterFile()).permissions() & fs::perms::owner_exec) != fs::perms::none);
        }
        // Nothing else lands in the folder: no other name, no left-over temporary file.
        const auto entries =
            std::distance(fs::directory_iterator(m_folder->native()), fs::directory_iterator());
        QCOMPARE(entries, written ? 1 : 0);
    }

    // Whatever the fetch throws, of whatever type, stays on the worker thread: the updater is started
    // as after any failed fetch.
    void aThrowingFetchStillStartsTheUpdater() {
        m_pageThrows = true;
        open();
        waitForTheEnd();
        QCOMPARE(m_log.events(),
                 (QStringList{QStringLiteral("page http://update.test:8080/app/up/1.txt"),
                              QStringLiteral("destroyed"), startUpdater(), QStringLiteral("end")}));
    }

    void progressBarFollowsTheDownload_data() {
        QTest::addColumn<int>("contentLength");
        QTest::addColumn<QList<int>>("steps");
        QTest::addColumn<QList<int>>("bar");
        QTest::newRow("by the stated length")
            << 4000 << QList<int>{1000, 2000, 4000} << QList<int>{2500, 5000, 10000};
        QTest::newRow("no stated length") << 0 << QList<int>{1024, 4000} << QList<int>{0, 0};
        // A server that sends more than it said holds the bar at its end.
        QTest::newRow("more than stated") << 2000 << QList<int>{1000, 4000} << QList<int>{5000, 10000};
    }

    void progressBarFollowsTheDownload() {
        QFETCH(int, contentLength);
        QFETCH(QList<int>, steps);
        QFETCH(QList<int>, bar);
        const text::Bytes content(4000, 'u');
        m_transport->pages[manifestAddress] = "[up]up.ryx|" + shortMd5(content) + "|http://f/up[/up]";
        m_transport->files["http://f/up"] = {content, contentLength, {steps.begin(), steps.end()}, false};
        open();
        waitForTheEnd();
        QCOMPARE(QList<int>(m_barAfterStep.begin(), m_barAfterStep.end()), bar);
        QCOMPARE(test::readNative(updaterFile()), content);
    }

    // In the program's own event loop: the user closes the window half-way through the download. Progress
    // and the final destroy must pass over the missing window, and the program must neither stop before
    // the fetch is done nor fail to end afterwards.
    void closingTheWindowEarlyDoesNoHarm() {
        Gate& gate = *m_downloadGate;
        m_heldAtDownload = &gate;
        const text::Bytes content(3000, 'u');
        m_transport->pages[manifestAddress] = "[up]up.ryx|" + shortMd5(content) + "|http://f/up[/up]";
        m_transport->files["http://f/up"] = {content, 3000, {1000, 2000, 3000}, false};
        open(Starter::Recorded, Ending::Real);

        QTimer user;
        connect(&user, &QTimer::timeout, this, [&] {
            if (gate.reached() && m_window) {
                m_window->close();
            } else if (!m_window) {
                gate.open();
            }
        });
        user.start(10);
        QTimer giveUp;
        giveUp.setSingleShot(true);
        connect(&giveUp, &QTimer::timeout, this, [] { QCoreApplication::exit(1); });
        giveUp.start(10000);
        const int code = QCoreApplication::exec();
        const QStringList atTheEnd = m_log.events();
        // Should the loop have ended early, the worker still runs: let it finish with the test's objects.
        QTRY_VERIFY(m_log.events().contains(startUpdater()));
        m_ended = true;

        QCOMPARE(code, 0);
        QCOMPARE(atTheEnd, (QStringList{QStringLiteral("page http://update.test:8080/app/up/1.txt"),
                                        QStringLiteral("download http://f/up"), QStringLiteral("destroyed"),
                                        startUpdater()}));
        QCOMPARE(m_barAfterStep, (std::vector<int>{3333, -1, -1}));
        QCOMPARE(test::readNative(updaterFile()), content);
    }

    // An error page is no updater: a download answered with a status other than 2xx writes nothing, and
    // the user is told that the address gave nothing.
    void errorPageIsNeverWritten_data() {
        QTest::addColumn<QByteArray>("statusLine");
        QTest::newRow("404") << QByteArray("HTTP/1.1 404 Not Found");
        QTest::newRow("502") << QByteArray("HTTP/1.1 502 Bad Gateway");
    }

    void errorPageIsNeverWritten() {
        QFETCH(QByteArray, statusLine);
        const std::string page = "#!/bin/sh\necho error page\n";
        test::RawHttpServer server(test::RawHttpServer::Reply{
            statusLine.toStdString() + "\r\nContent-Length: " + std::to_string(page.size()) + "\r\n\r\n" +
            page});
        m_transport->network = std::make_unique<http::HttpUpdateTransport>(std::uint64_t{1} << 20);
        m_transport->pages[manifestAddress] = "[up]up.ryx||" + server.url("/up.ryx") + "[/up]";
        open();
        waitForTheEnd();

        QCOMPARE(server.requests().size(), std::size_t{1});
        QVERIFY(!fs::exists(updaterFile()));
        QCOMPARE(m_boxes->requests.size(), std::size_t{1});
        const int status = statusLine.mid(9, 3).toInt();
        QCOMPARE(m_boxes->requests[0].message,
                 QStringLiteral("服务器没有提供文件 up.ryx（状态 %1），下载失败。\n"
                                "请稍后重新打开本程序；如仍然失败，请联系客服。")
                     .arg(status));
        const QString address = QString::fromStdString(server.url("/up.ryx"));
        QCOMPARE(m_log.events(), (QStringList{QStringLiteral("page http://update.test:8080/app/up/1.txt"),
                                              QStringLiteral("download ") + address, QStringLiteral("box"),
                                              QStringLiteral("box closed"), QStringLiteral("destroyed"),
                                              startUpdater(), QStringLiteral("end")}));
    }

    // The real program starter: the updater that came down is found by its path and runs with "-ryx".
    void theWrittenUpdaterIsStarted() {
        const QByteArray recordArgs = qgetenv("QIWU_TEST_BIN_DIR") + "/record_args";
        QFile file(QString::fromUtf8(recordArgs));
        QVERIFY2(file.open(QIODevice::ReadOnly), recordArgs.constData());
        const QByteArray bytes = file.readAll();
        const text::Bytes program(bytes.constData(), static_cast<std::size_t>(bytes.size()));
        test::TempFolder records;
        const fs::path record = records.native() / "record.txt";
        qputenv("QIWU_RECORD_FILE", QByteArray::fromStdString(record.string()));

        m_transport->pages[manifestAddress] = "[up]up.ryx|" + shortMd5(program) + "|http://f/up[/up]";
        m_transport->files["http://f/up"] = {program, static_cast<std::int32_t>(program.size()), {}, false};
        open(Starter::Real);
        waitForTheEnd();

        QTRY_VERIFY(fs::exists(record));
        QTRY_COMPARE(QString::fromStdString(test::readNative(record)),
                     QString::fromStdString(m_folder->native().string() + "\t" + updaterFile().string() +
                                            "\t-ryx\t\n"));
        qunsetenv("QIWU_RECORD_FILE");
    }
};

QTEST_MAIN(BootstrapWindowTest)
#include "BootstrapWindowTest.moc"
