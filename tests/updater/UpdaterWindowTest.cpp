// The updater window and the update run together, with a network and message boxes of the test's own:
// what the user sees in which order, which files are fetched and written, and what is started.
#include "updater/UpdaterWindow.h"

#include "common/gui/GuiText.h"
#include "common/gui/GuiThread.h"
#include "common/http/DownloadMessages.h"
#include "common/http/UpdateTransport.h"
#include "common/os/Encoding.h"
#include "common/os/FileFaults.h"
#include "common/os/FileSystem.h"
#include "common/os/Process.h"
#include "common/protocol/InstallLayout.h"
#include "common/protocol/ReleaseSigning.h"
#include "common/state/StateStore.h"
#include "tests/common/http/TestServers.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/GbkText.h"
#include "tests/support/RecordingBoxes.h"
#include "tests/support/ScriptedTransport.h"
#include "tests/support/ShortDigest.h"
#include "tests/support/TempFolder.h"
#include "updater/UpdateRun.h"

#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QThread>
#include <QtTest>

#include <cerrno>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <vector>

using namespace qiwu;
namespace fs = std::filesystem;

namespace {

using test::gbk;
using test::shortMd5;

// The widgets' state at one moment, read on the GUI thread.
struct Snapshot {
    // The five values come from widgets that snapshotOf looks up by object name, so these tests
    // depend on those names as well as on the texts.
    QString fileLabel;
    QString versionLabel;
    QString digestLabel;
    QString progressText;
    // The bar runs from 0 to 10000, so -1 marks a snapshot that was never filled and cannot be
    // mistaken for a bar standing at 0.
    int progress = -1;
};

// Must be called on the GUI thread with a window that has all five named children, because each
// lookup is dereferenced at once. Code on another thread goes through
// ScriptedTransport::snapshotNow instead.
Snapshot snapshotOf(QWidget& window) {
    Snapshot shot;
    shot.fileLabel = window.findChild<QLabel*>(QStringLiteral("fileLabel"))->text();
    shot.versionLabel = window.findChild<QLabel*>(QStringLiteral("versionLabel"))->text();
    shot.digestLabel = window.findChild<QLabel*>(QStringLiteral("digestLabel"))->text();
    shot.progressText = window.findChild<QPlainTextEdit*>(QStringLiteral("progressText"))->toPlainText();
    shot.progress = window.findChild<QProgressBar*>(QStringLiteral("progressBar"))->value();
    return shot;
}

// What the worker sees of the window: its widgets once every change posted so far has been applied.
Snapshot snapshotFromWorker(QWidget& window) {
    Snapshot shot;
    gui::runOnGuiAndWait(&window, [&] { shot = snapshotOf(window); });
    return shot;
}

// A file served whole that reports progress once, half-way.
test::ScriptedTransport::Download halfway(text::Bytes content, std::int32_t contentLength) {
    const auto half = static_cast<std::int32_t>(content.size() / 2);
    return {std::move(content), contentLength, {half}};
}

// Only the host name is passed to the run; the addresses in the tests show that the scheme, port
// 8080 and the path are added there.
const text::Text host = "update.test";

} // namespace

class UpdaterWindowTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<test::TempFolder> m_root;
    text::Text m_install; // the launcher's folder, inside m_root so that escapes can be seen
    test::RecordingBoxes m_boxes;
    test::ScriptedTransport m_transport;
    // The window as each download begins, and the bar after its half-way report.
    std::vector<Snapshot> m_snapshots;
    std::vector<int> m_progressAtHalf;
    std::vector<text::Text> m_started;
    // init does not clear this one, so a test that sets it has to reset it before its first check;
    // a check that fails returns from the test at once.
    std::optional<std::vector<protocol::PublicKey>> m_releaseKeys;
    // Written by the run before it posts its end, so it is filled once runWindow has returned,
    // also when the run refused to start anything.
    std::optional<updater::RunResult> m_result;

    // The tests write paths with backslashes, as the updater does; this gives the path under which
    // std::filesystem finds the same file on the machine running the tests.
    fs::path native(std::string_view windowsPath) { return fs::path(os::nativePath(windowsPath).value()); }

    // The request reaches the run through the stored state: this store is gone when the function
    // returns, and runWindow opens another that reads the same values. Names are passed on as
    // given, so tests can also ask for forbidden ones.
    void setRunRequest(std::string_view runTarget, std::string_view programName = "platform") {
        state::StateStore store;
        store.setRunTarget(runTarget);
        store.setProgramName(programName);
    }

    // Runs the update in a shown window until the run has started its program and every change it
    // posted has reached the widgets; returns the widgets' final state.
    Snapshot runWindow(std::function<bool(std::string_view)> starter = {}) {
        if (!starter) {
            starter = [this](std::string_view commandLine) {
                m_started.emplace_back(commandLine);
                return true;
            };
        }
        bool done = false;
        state::StateStore store;
        updater::UpdaterWindow* pointer = nullptr;
        updater::UpdaterWindow window(m_boxes, [&](updater::UpdateView& view) {
            m_result = updater::runUpdate({view, m_transport, store, host, starter, m_releaseKeys});
            gui::postToGui(pointer, [&] { done = true; });
        });
        pointer = &window;
        m_transport.onDownload = [&](std::string_view) { m_snapshots.push_back(snapshotFromWorker(window)); };
        m_transport.afterStep = [&](std::size_t) {
            m_progressAtHalf.push_back(snapshotFromWorker(window).progress);
        };
        window.show();
        if (!QTest::qWaitFor([&] { return done; }, 10000)) {
            qFatal("the update run did not end");
        }
        return snapshotOf(window);
    }

    // Each line is an entry of the form name|digest|address. For example, manifest({"a||u"}) gives
    // "[v]1.2[/v][w]msg[/w][up]", a line break, "a||u", a line break and "[/up]". Texts go in as
    // raw bytes, so Chinese has to be passed as GBK.
    text::Text manifest(const std::vector<std::string>& lines, std::string_view version = "1.2",
                        std::string_view message = "msg") {
        text::Text body = "[v]" + text::Text(version) + "[/v][w]" + text::Text(message) + "[/w][up]\r\n";
        for (const auto& line : lines) {
            body += line + "\r\n";
        }
        return body + "[/up]";
    }

private slots:
    void init() {
        m_root = std::make_unique<test::TempFolder>();
        m_install = *m_root / "install";
        QVERIFY(os::createFolder(m_install));
        QVERIFY(os::setCurrentFolder(m_install));
        m_boxes = {};
        m_transport = {};
        m_snapshots.clear();
        m_progressAtHalf.clear();
        m_started.clear();
        m_result.reset();
    }

    void cleanup() {
        // Steps out of the test folder before m_root lets go of it, so that the process is not
        // left standing in a folder that is being removed.
        os::setCurrentFolder("\\");
        m_root.reset();
    }

    void windowHasItsControls() {
        // An empty update function means that no run changes the widgets, so the texts checked
        // here are those the window starts with.
        updater::UpdaterWindow window(m_boxes, {});
        window.show();
        QCOMPARE(window.windowTitle(), QStringLiteral("正在进行软件更新，请勿关闭"));
        QCOMPARE(window.size(), QSize(398, 396));
        auto* group = window.findChild<QGroupBox*>(QStringLiteral("updateGroup"));
        QVERIFY(group);
        QCOMPARE(group->title(), QStringLiteral("更新"));
        // The labels and the bar are children of this group, so their rectangles below are
        // relative to it and not to the window.
        QCOMPARE(group->geometry(), QRect(16, 16, 360, 136));
        const struct {
            const char* name;
            QString text;
            QRect geometry;
        } labels[] = {{"fileLabel", QStringLiteral("文件名:"), QRect(15, 16, 293, 24)},
                      {"versionLabel", QStringLiteral("版本号:"), QRect(15, 43, 293, 24)},
                      {"digestLabel", QStringLiteral("MD5:"), QRect(15, 68, 293, 24)}};
        for (const auto& expected : labels) {
            auto* label = group->findChild<QLabel*>(QLatin1String(expected.name));
            // The name goes into the failure message; without it, a failure in this loop would not
            // tell which label is missing.
            QVERIFY2(label, expected.name);
            QCOMPARE(label->text(), expected.text);
            QCOMPARE(label->geometry(), expected.geometry);
        }
        auto* bar = group->findChild<QProgressBar*>(QStringLiteral("progressBar"));
        QVERIFY(bar);
        QCOMPARE(bar->geometry(), QRect(14, 101, 328, 21));
        QCOMPARE(bar->minimum(), 0);
        // Progress counts in ten-thousandths, so half a file is 5000.
        QCOMPARE(bar->maximum(), 10000);
        auto* box = window.findChild<QPlainTextEdit*>(QStringLiteral("progressText"));
        QVERIFY(box);
        // The text box sits directly in the window, so its rectangle is in window coordinates,
        // unlike those of the labels and the bar.
        QCOMPARE(box->parentWidget(), &window);
        QCOMPARE(box->geometry(), QRect(17, 161, 357, 188));
        QVERIFY(box->isReadOnly());
        QVERIFY(box->toPlainText().isEmpty());
    }

    void closeIsRefusedWithABox() {
        updater::UpdaterWindow window(m_boxes, {});
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // close() returns false when the window ignores the close event, so this checks the
        // refusal itself and the next line its visible effect.
        QVERIFY(!window.close());
        QVERIFY(window.isVisible());
        QCOMPARE(m_boxes.requests.size(), std::size_t{1});
        const gui::BoxRequest& box = m_boxes.requests.front();
        QCOMPARE(box.message, QStringLiteral("正在更新文件，更新后自动关闭"));
        QCOMPARE(box.title, QStringLiteral("得示"));
        QCOMPARE(box.icon, gui::BoxIcon::Information);
        QCOMPARE(box.buttons, gui::BoxButtons::Ok);
        QCOMPARE(box.modality, gui::BoxModality::System);
    }

    void launcherRunShowsItsProgressInOrder() {
        setRunRequest("pt", "platform");
        const text::Bytes program = "new launcher";
        const text::Bytes readme = "read me";
        m_transport.pages[text::Text("http://update.test:8080/app/1.txt")] =
            manifest({" PT\t|" + shortMd5(program) + "|http://f/p", "readme.txt||http://f/r"}, "\t2.0\r\n.1",
                     gbk("请稍候"));
        m_transport.files["http://f/p"] = halfway(program, static_cast<std::int32_t>(program.size()));
        m_transport.files["http://f/r"] = halfway(readme, 0);

        const Snapshot last = runWindow();

        QCOMPARE(m_transport.pageRequests, std::vector<text::Text>{"http://update.test:8080/app/1.txt"});
        QCOMPARE(m_transport.downloads, (std::vector<text::Text>{"http://f/p", "http://f/r"}));
        QCOMPARE(m_snapshots.size(), std::size_t{2});
        // While the first file comes in, the progress texts have made way for the manifest's message.
        const Snapshot& first = m_snapshots[0];
        QCOMPARE(first.fileLabel, QStringLiteral("文件名: PT\t"));
        QCOMPARE(first.versionLabel, QStringLiteral("版本号:2.0.1"));
        QCOMPARE(first.digestLabel, QStringLiteral("MD5：") + QString::fromStdString(shortMd5(program)));
        QCOMPARE(first.progressText, QStringLiteral("请稍候"));
        const Snapshot& second = m_snapshots[1];
        QCOMPARE(second.fileLabel, QStringLiteral("文件名:readme.txt"));
        QCOMPARE(second.digestLabel, QStringLiteral("MD5："));
        // The bar moves by the stated length and stays at 0 when the server states none.
        QCOMPARE(m_progressAtHalf,
                 (std::vector<int>{static_cast<int>(program.size() / 2 * 10000 / program.size()), 0}));
        QCOMPARE(last.progressText, QStringLiteral("请稍候"));

        QCOMPARE(test::readNative(native(m_install + "\\platform")), program);
        QCOMPARE(test::readNative(native(m_install + "\\readme.txt")), readme);
        QVERIFY(fs::is_directory(native(m_install + "\\app\\pt")));
        QCOMPARE(m_started, std::vector<text::Text>{"\"" + m_install + "\\platform\" -ryx"});
    }

    void progressTextsBeforeAnyFile() {
        setRunRequest("pt");
        m_transport.pages["http://update.test:8080/app/1.txt"] = manifest({});
        const Snapshot last = runWindow();
        // The manifest's message "msg" does not appear: with no entry to fetch, the three progress
        // lines stay as they are.
        QCOMPARE(last.progressText, QStringLiteral("正在初始化更新数据，请稍候...\n"
                                                   "正在分析更新数据，请稍候...\n"
                                                   "正在更新数据，请稍候...\n"));
        QCOMPARE(last.fileLabel, QStringLiteral("文件名:"));
        // The ASCII colon shows that the label was never touched, since a fetched file would have
        // brought the full-width one.
        QCOMPARE(last.digestLabel, QStringLiteral("MD5:"));
        QCOMPARE(m_started.size(), std::size_t{1});
    }

    // With a release key configured, an unsigned manifest is refused in the text box; the program
    // starts as it is.
    void refusalShownInTheTextBox() {
        setRunRequest("pt");
        // Only the public half is kept and the private one is dropped at once; the manifest below
        // carries no signature at all.
        m_releaseKeys = std::vector<protocol::PublicKey>{protocol::SigningKey::generate().value->publicKey()};
        m_transport.pages["http://update.test:8080/app/1.txt"] =
            manifest({"new.txt|" + shortMd5("x") + "|http://f/x"});
        const Snapshot last = runWindow();
        // Comes before the checks, because a failed check returns from the test and the key would
        // then refuse the manifests of the tests that follow.
        m_releaseKeys.reset();
        // The refusal takes the place of the third progress line, so the run stopped after reading
        // the manifest and before updating any file.
        QCOMPARE(last.progressText, QStringLiteral("正在初始化更新数据，请稍候...\n"
                                                   "正在分析更新数据，请稍候...\n"
                                                   "已拒绝更新：签名无效\n"));
        QVERIFY(!fs::exists(native(m_install + "\\new.txt")));
        QCOMPARE(m_started.size(), std::size_t{1});
    }

    // Each row describes one manifest entry and the file on disk before the run, and then says
    // whether a download happens and what the file holds afterwards.
    void entryRule_data() {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("digest"); // "right", "wrong", "upper" (of the download), or as written
        QTest::addColumn<bool>("withAddress");
        QTest::addColumn<QString>("existing"); // "" for a missing file
        QTest::addColumn<QString>("served");
        QTest::addColumn<bool>("fetched");
        QTest::addColumn<QString>("afterwards"); // "" for a missing file

        QTest::newRow("missing, right digest") << "f.txt"
                                               << "right" << true << ""
                                               << "new" << true << "new";
        // The download takes place, since the file is missing, but its content does not match and
        // is thrown away.
        QTest::newRow("missing, wrong digest") << "f.txt"
                                               << "wrong" << true << ""
                                               << "new" << true << "";
        // The digest is compared letter by letter: the right value in capitals counts as a
        // mismatch, so the fetched file is not installed.
        QTest::newRow("missing, upper-case digest") << "f.txt"
                                                    << "upper" << true << ""
                                                    << "new" << true << "";
        // Without a digest there is nothing to compare, so whatever non-empty content arrives is
        // accepted.
        QTest::newRow("missing, empty digest") << "f.txt"
                                               << "" << true << ""
                                               << "new" << true << "new";
        QTest::newRow("missing, empty address") << "f.txt"
                                                << "right" << false << ""
                                                << "new" << false << "";
        // An empty result counts as no file, even without a digest to contradict it, so no
        // zero-length file is created.
        QTest::newRow("missing, empty download") << "f.txt"
                                                 << "" << true << ""
                                                 << "" << true << "";
        // A file that is already there and has no digest to be measured against is kept and not
        // fetched again.
        QTest::newRow("existing, empty digest") << "f.txt"
                                                << "" << true << "old"
                                                << "new" << false << "old";
        QTest::newRow("existing, digest matches") << "f.txt" << shortMd5("old").c_str() << true << "old"
                                                  << "new" << false << "old";
        QTest::newRow("existing, differs") << "f.txt"
                                           << "right" << true << "old"
                                           << "new" << true << "new";
        // A bad download must not cost the user the working file: "old" is still there afterwards.
        QTest::newRow("existing, differs, bad download") << "f.txt"
                                                         << "wrong" << true << "old"
                                                         << "new" << true << "old";
        QTest::newRow("existing, differs, empty address") << "f.txt"
                                                          << "right" << false << "old"
                                                          << "new" << false << "old";
        QTest::newRow("sub-folder that does not exist yet") << "sub\\f.txt"
                                                            << "right" << true << ""
                                                            << "new" << true << "new";
        // The program differs from other files here: a missing ordinary file without a digest is
        // fetched, the program is not.
        QTest::newRow("program, empty digest, missing") << "pt"
                                                        << "" << true << ""
                                                        << "new" << false << "";
        // Upper and lower case do not matter in the program's entry name, so "Pt" is still saved
        // as tool.ryx.
        QTest::newRow("program, differs") << "Pt"
                                          << "right" << true << "old"
                                          << "new" << true << "new";
        QTest::newRow("program, matches") << "pt" << shortMd5("old").c_str() << true << "old"
                                          << "new" << false << "old";
    }

    void entryRule() {
        QFETCH(QString, fileName);
        QFETCH(QString, digest);
        QFETCH(bool, withAddress);
        QFETCH(QString, existing);
        QFETCH(QString, served);
        QFETCH(bool, fetched);
        QFETCH(QString, afterwards);

        setRunRequest("tool");
        const text::Text folder = m_install + "\\app\\tool";
        makeFoldersFor(folder);
        const bool program = fileName.toLower() == QStringLiteral("pt");
        const text::Text destination = program ? folder + "\\tool.ryx" : folder + "\\" + gui::toGbk(fileName);
        if (!existing.isEmpty()) {
            test::writeNative(native(destination), existing.toStdString());
        }
        std::string md5 = digest.toStdString();
        if (digest == QStringLiteral("right")) {
            md5 = shortMd5(served.toStdString());
        } else if (digest == QStringLiteral("wrong")) {
            md5 = shortMd5("something else");
        } else if (digest == QStringLiteral("upper")) {
            md5 = QString::fromStdString(shortMd5(served.toStdString())).toUpper().toStdString();
        }
        const std::string address = withAddress ? "http://f/1" : "";
        m_transport.pages["http://update.test:8080/app/tool/1.txt"] =
            manifest({gui::toGbk(fileName) + "|" + md5 + "|" + address});
        m_transport.files["http://f/1"] =
            halfway(served.toStdString(), static_cast<std::int32_t>(served.size()));

        const Snapshot last = runWindow();

        QCOMPARE(m_transport.downloads.size(), std::size_t{fetched ? 1u : 0u});
        // An entry passed over leaves the window as the progress texts left it.
        QCOMPARE(last.fileLabel.startsWith(QStringLiteral("文件名:") + fileName), fetched);
        const bool exists = fs::exists(native(destination));
        QCOMPARE(exists, !afterwards.isEmpty());
        if (exists) {
            QCOMPARE(QString::fromStdString(test::readNative(native(destination))), afterwards);
        }
        QCOMPARE(m_started, std::vector<text::Text>{"\"" + folder + "\\tool.ryx\" -ryx"});
    }

    void aFileListedTwiceIsComparedWithWhatWasJustWritten() {
        setRunRequest("tool");
        const text::Bytes content = "content";
        m_transport.pages["http://update.test:8080/app/tool/1.txt"] = manifest(
            {"f.txt|" + shortMd5(content) + "|http://f/1", "f.txt|" + shortMd5(content) + "|http://f/1"});
        m_transport.files["http://f/1"] = halfway(content, 0);
        runWindow();
        QCOMPARE(m_transport.downloads.size(), std::size_t{1});
        QCOMPARE(test::readNative(native(m_install + "\\app\\tool\\f.txt")), content);
    }

    // A unit is installed whole or not at all: after a failed download nothing more is fetched, and
    // the file that came before it is not installed either.
    void aFailedDownloadIsShownAndLeavesTheUnitAsItWas() {
        setRunRequest("tool");
        m_transport.pages["http://update.test:8080/app/tool/1.txt"] =
            manifest({"b||http://f/b", "a|x|http://f/gone", "c||http://f/c"});
        m_transport.files["http://f/gone"] = {"", 0, {}, true};
        m_transport.files["http://f/b"] = halfway("bee", 3);
        m_transport.files["http://f/c"] = halfway("sea", 3);
        runWindow();
        QCOMPARE(m_boxes.requests.size(), std::size_t{1});
        QCOMPARE(m_boxes.requests[0].message, gui::fromGbk(http::unreachableMessage("http://f/gone")));
        QVERIFY(m_boxes.onGuiThread[0]);
        QCOMPARE(m_transport.downloads, (std::vector<text::Text>{"http://f/b", "http://f/gone"}));
        for (const char* name : {"a", "b", "c", ".staging"}) {
            QVERIFY2(!fs::exists(native(m_install + "\\app\\tool\\" + name)), name);
        }
        QCOMPARE(m_started, std::vector<text::Text>{"\"" + m_install + "\\app\\tool\\tool.ryx\" -ryx"});
    }

    // An error page is no file: a download answered with a status other than 2xx is not installed, also
    // where the manifest gives no digest, and neither is the rest of the unit; the user is told.
    void errorPagesAreNeverWritten_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::newRow("404") << "/missing" << 404;
        QTest::newRow("502") << "/bad" << 502;
    }

    void errorPagesAreNeverWritten() {
        QFETCH(QString, path);
        QFETCH(int, status);
        // Serves by path. rfind with position 0 tests whether the request starts with the text,
        // and the blank after the path keeps longer paths from matching.
        test::RawHttpServer server([](const std::string& request) {
            const bool good = request.rfind("GET /good ", 0) == 0;
            const bool missing = request.rfind("GET /missing ", 0) == 0;
            const std::string status = good ? "200 OK" : missing ? "404 Not Found" : "502 Bad Gateway";
            const std::string body = good ? "good" : "<html>" + status + "</html>";
            // Content-Length is computed from the body, so the error page arrives as a complete,
            // well-formed answer and only its status marks it as bad.
            return test::RawHttpServer::Reply{"HTTP/1.1 " + status + "\r\nContent-Length: " +
                                              std::to_string(body.size()) + "\r\n\r\n" + body};
        });
        m_transport.network = std::make_unique<http::HttpUpdateTransport>(std::uint64_t{1} << 20);
        setRunRequest("tool");
        // Neither entry has a digest, so nothing but the status can give the error page away. The
        // good file comes first, to show that it is held back too.
        m_transport.pages["http://update.test:8080/app/tool/1.txt"] =
            manifest({"good.dat||" + server.url("/good"), "page.dat||" + server.url(path.toStdString())});
        runWindow();
        // Both files were really requested, so the missing good.dat is not explained by a fetch
        // that never happened.
        QCOMPARE(server.requests().size(), std::size_t{2});
        QVERIFY(!fs::exists(native(m_install + "\\app\\tool\\page.dat")));
        QVERIFY(!fs::exists(native(m_install + "\\app\\tool\\good.dat")));
        QCOMPARE(m_boxes.requests.size(), std::size_t{1});
        QCOMPARE(m_boxes.requests[0].message,
                 gui::fromGbk(http::unservedFileMessage(server.url(path.toStdString()), status)));
        QCOMPARE(m_started, std::vector<text::Text>{"\"" + m_install + "\\app\\tool\\tool.ryx\" -ryx"});
    }

    // A unit that a killed run left half installed, and that cannot be put back (every rename fails),
    // is not started: its program would run from a mix of old and new files.
    void aUnitThatCannotBeMadeWholeIsNotStarted() {
        setRunRequest("tool");
        const fs::path tool = native(m_install + "\\app\\tool");
        // Builds by hand what an interrupted run leaves: the new program in place, its previous
        // content saved as 0.prev, and a journal whose state says that the installation is being
        // undone.
        fs::create_directories(tool / ".staging");
        test::writeNative(tool / "tool.ryx", "new");
        test::writeNative(tool / ".staging" / "0.prev", "old");
        test::writeNative(tool / ".staging" / "journal",
                          "qiwu-install 1\r\nstate undo\r\nfile 1 - 0.part tool.ryx\r\n");
        // Every rename fails with EIO and the other steps go through, so the saved file cannot be
        // moved back into place.
        os::setFileStepHook([](os::FileStep step) { return step == os::FileStep::Rename ? EIO : 0; });
        runWindow();
        // The hook is set for the whole process, so it is removed before the checks; a failed
        // check would otherwise leave later tests with failing renames.
        os::setFileStepHook(nullptr);
        QVERIFY(m_started.empty());
        QCOMPARE(m_boxes.requests.size(), std::size_t{1});
        // The box must say that the program was not started; only this part of the text is fixed
        // here.
        QVERIFY(m_boxes.requests[0].message.contains(QStringLiteral("程序没有启动")));
        // What the next run needs to go on putting the previous version back is still there.
        QCOMPARE(test::readNative(tool / ".staging" / "0.prev"), std::string("old"));
        QVERIFY(fs::exists(tool / ".staging" / "journal"));
    }

    void noManifestStartsTheProgramAsItIs() {
        // No page is registered, so the request for the manifest gets empty bytes.
        setRunRequest("tool");
        runWindow();
        QCOMPARE(m_transport.pageRequests, std::vector<text::Text>{"http://update.test:8080/app/tool/1.txt"});
        QVERIFY(m_transport.downloads.empty());
        QCOMPARE(m_started, std::vector<text::Text>{"\"" + m_install + "\\app\\tool\\tool.ryx\" -ryx"});
    }

    void namesThatLeaveTheUnitAreNeverWritten_data() {
        QTest::addColumn<QString>("fileName");
        // Three steps up from install\app\tool pass app and install and end in m_root, which is
        // where the test puts its sentinel file.
        QTest::newRow("parent") << "..\\..\\..\\sentinel";
        QTest::newRow("parent, slashes") << "../../../sentinel";
        // x\.. cancels itself out, and the remaining three steps reach the same sentinel. A check
        // of the first part of the name alone would miss this.
        QTest::newRow("parent inside") << "x\\..\\..\\..\\..\\sentinel";
        QTest::newRow("absolute, backslash") << "\\sentinel";
        QTest::newRow("absolute, slash") << "/sentinel";
        // A drive prefix needs no backslash to leave the folder, so the colon itself has to be
        // caught.
        QTest::newRow("drive") << "C:sentinel";
    }

    void namesThatLeaveTheUnitAreNeverWritten() {
        QFETCH(QString, fileName);
        setRunRequest("tool");
        const fs::path sentinel = m_root->native() / "sentinel";
        test::writeNative(sentinel, "untouched");
        m_transport.pages["http://update.test:8080/app/tool/1.txt"] =
            manifest({gui::toGbk(fileName) + "||http://f/evil", "ok.txt||http://f/ok"});
        m_transport.files["http://f/evil"] = halfway("evil", 4);
        m_transport.files["http://f/ok"] = halfway("ok", 2);
        runWindow();
        QCOMPARE(m_transport.downloads, std::vector<text::Text>{"http://f/ok"});
        QCOMPARE(test::readNative(sentinel), std::string("untouched"));
        QVERIFY(!fs::exists("/sentinel"));
        QCOMPARE(m_started.size(), std::size_t{1});
    }

    // The one rule for a run target: 1 to 64 bytes of ASCII letters, digits, "_", "-" and whole GBK
    // characters ("pt" is the launcher). Anything else fetches, writes and starts nothing.
    void runTargetsFollowTheKeyRule_data() {
        QTest::addColumn<QByteArray>("runTarget");
        QTest::addColumn<QByteArray>("manifestPath"); // empty: the run is refused
        QTest::newRow("application") << QByteArray("notes") << QByteArray("/app/notes/1.txt");
        QTest::newRow("launcher") << QByteArray("pt") << QByteArray("/app/1.txt");
        QTest::newRow("letters, digits, _ and -")
            << QByteArray("My_tool-2") << QByteArray("/app/My_tool-2/1.txt");
        QTest::newRow("64 characters") << QByteArray(64, 'k') << "/app/" + QByteArray(64, 'k') + "/1.txt";
        QTest::newRow("65 characters") << QByteArray(65, 'k') << QByteArray();
        QTest::newRow("empty") << QByteArray("") << QByteArray();
        QTest::newRow("dot") << QByteArray(".") << QByteArray();
        QTest::newRow("parent") << QByteArray("..") << QByteArray();
        QTest::newRow("encoded dot") << QByteArray("%2e") << QByteArray();
        QTest::newRow("section header") << QByteArray("[jb]") << QByteArray();
        QTest::newRow("quote") << QByteArray("a\"b") << QByteArray();
        QTest::newRow("query") << QByteArray("x?y") << QByteArray();
        QTest::newRow("fragment") << QByteArray("a#b") << QByteArray();
        QTest::newRow("euro sign, one GBK byte") << QByteArray("\x80") << QByteArray();
        // Whole GBK characters, their bytes percent-encoded in the address.
        QTest::newRow("Chinese") << QByteArray("\xBC\xC7\xCA\xC2\xB1\xBE")
                                 << QByteArray("/app/%BC%C7%CA%C2%B1%BE/1.txt");
        QTest::newRow("lone lead byte") << QByteArray("\xD6") << QByteArray();
        QTest::newRow("trail byte that reads as a backslash") << QByteArray("\x95\x5C") << QByteArray();
        QTest::newRow("blank") << QByteArray("a b") << QByteArray();
        QTest::newRow("parent path") << QByteArray("..\\..\\x") << QByteArray();
        QTest::newRow("slash") << QByteArray("a/b") << QByteArray();
        QTest::newRow("drive") << QByteArray("C:") << QByteArray();
        QTest::newRow("tab") << QByteArray("a\tb") << QByteArray();
    }

    void runTargetsFollowTheKeyRule() {
        QFETCH(QByteArray, runTarget);
        QFETCH(QByteArray, manifestPath);
        setRunRequest(runTarget.toStdString());
        runWindow();
        if (manifestPath.isEmpty()) {
            QVERIFY(m_transport.pageRequests.empty());
            QVERIFY(m_started.empty());
            // A refused run still returns a result, which is why m_result can be read here.
            QVERIFY(!m_result->started);
            // The refusal comes before any folder is made, so even app is missing.
            QVERIFY(!fs::exists(native(m_install + "\\app")));
            return;
        }
        QCOMPARE(m_transport.pageRequests,
                 std::vector<text::Text>{"http://update.test:8080" + manifestPath.toStdString()});
        QCOMPARE(m_started.size(), std::size_t{1});
    }

    void launcherNamesThatAreNoPlainFileNameFetchAndStartNothing() {
        // A quote would end the quoted program path of the command line early.
        for (const char* programName : {"..\\..\\evil", "sub/platform", "C:platform", "pla\"tform"}) {
            // init does not run between these rounds, but as nothing may be fetched or started in
            // any of them, the lists must still be empty after the last one.
            setRunRequest("pt", programName);
            runWindow();
            QVERIFY2(m_transport.pageRequests.empty(), programName);
            QVERIFY2(m_started.empty(), programName);
        }
    }

    void aVersionTextThatIsNotGbkShowsWhatItCan() {
        setRunRequest("tool");
        m_transport.pages["http://update.test:8080/app/tool/1.txt"] =
            manifest({"f.txt||http://f/1"}, "\xD6\xD0\x81\x7Fok"); // 中, a pair that is no character, ok
        m_transport.files["http://f/1"] = halfway("x", 1);
        const Snapshot last = runWindow();
        QCOMPARE(last.versionLabel,
                 QStringLiteral("版本号:中") + QChar(QChar::ReplacementCharacter) + QStringLiteral("ok"));
    }

    // The real program starter and a real program: the application's program comes down with the
    // update and is started from its full path with "-ryx".
    void theDownloadedProgramIsStartedWithRyx() {
        const QByteArray recordArgs = qgetenv("QIWU_TEST_BIN_DIR") + "/record_args";
        QFile file(QString::fromUtf8(recordArgs));
        QVERIFY2(file.open(QIODevice::ReadOnly), recordArgs.constData());
        const QByteArray bytes = file.readAll();
        const text::Bytes program(bytes.constData(), static_cast<std::size_t>(bytes.size()));
        const fs::path record = m_root->native() / "record.txt";
        qputenv("QIWU_RECORD_FILE", QByteArray::fromStdString(record.string()));

        setRunRequest("tool");
        m_transport.pages["http://update.test:8080/app/tool/1.txt"] =
            manifest({"pt|" + shortMd5(program) + "|http://f/tool"});
        m_transport.files["http://f/tool"] = halfway(program, static_cast<std::int32_t>(program.size()));
        runWindow([](std::string_view commandLine) { return os::startProgram(commandLine); });
        QVERIFY(m_result->started);
        QTRY_VERIFY(fs::exists(record));
        const fs::path toolFolder = native(m_install + "\\app\\tool");
        QTRY_COMPARE(QString::fromStdString(test::readNative(record)),
                     QString::fromStdString(native(m_install).string() + "\t" +
                                            (toolFolder / "tool.ryx").string() + "\t-ryx\t\n"));
    }

private:
    void makeFoldersFor(const text::Text& folder) { protocol::makeFolders(folder); }
};

// Creates the application object that widgets need and runs the test slots. The .moc include below
// it is required because the Q_OBJECT class is defined in this .cpp and not in a header.
QTEST_MAIN(UpdaterWindowTest)
#include "UpdaterWindowTest.moc"
