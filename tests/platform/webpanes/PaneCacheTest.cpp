// The panes' HTTP cache against a site that asks for its answer to be kept for a year: each run of the
// launcher is a process of its own here, and a later run asks the site again.
#include "platform/webpanes/PaneProfile.h"
#include "tests/common/http/LoopbackServer.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempFolder.h"

#include <QApplication>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

namespace fs = std::filesystem;

namespace qiwu::platform {

namespace {

// The argument that makes this program one run of the panes: it shows the page at the next argument
// with the profile in the folder after it (Windows form), prints the page's text and ends.
const char* const oneRunArgument = "--show-page";

int showPageOnce(const std::string& address, const std::string& folder) {
    PaneProfile profile(folder);
    // Made after the profile, so it goes before it.
    QWebEnginePage page(&profile.profile());
    QObject::connect(&page, &QWebEnginePage::loadFinished, &page, [&page](bool ok) {
        page.runJavaScript(QStringLiteral("document.body.textContent"), [ok](const QVariant& text) {
            std::cout << (ok ? text.toString().toStdString() : std::string("load failed")) << std::endl;
            QCoreApplication::quit();
        });
    });
    page.load(QUrl(QString::fromStdString(address)));
    return QCoreApplication::exec();
}

} // namespace

class PaneCacheTest : public QObject {
    Q_OBJECT

private:
    test::TempFolder m_paneData;

    // The page's text as a run of the panes in a process of its own shows it.
    std::optional<std::string> pageInOneRun(const std::string& address) {
        test::ChildProcess run(QCoreApplication::applicationFilePath().toStdString(),
                               {oneRunArgument, address, m_paneData.path()});
        const std::optional<std::string> text = run.readLine(std::chrono::seconds(60));
        return run.waitForExit(std::chrono::seconds(60)) == 0 ? text : std::nullopt;
    }

private slots:
    void aYearLongAnswerDoesNotOutliveTheRun() {
        std::atomic<int> visits{0};
        test::LoopbackServer site;
        site.server().Get("/app", [&visits](const httplib::Request&, httplib::Response& response) {
            response.set_header("Cache-Control", "public, max-age=31536000");
            response.set_content("visit " + std::to_string(++visits), "text/html; charset=utf-8");
        });
        site.start();
        // What an earlier version left on disk goes before the first page.
        const fs::path earlierCache = m_paneData.native() / "cache" / "Cache_Data";
        fs::create_directories(earlierCache);
        test::writeNative(earlierCache / "index", "entries of an earlier run");

        QCOMPARE(pageInOneRun(site.url("/app")), std::optional<std::string>("visit 1"));
        QVERIFY(!fs::exists(earlierCache / "index"));
        QCOMPARE(pageInOneRun(site.url("/app")), std::optional<std::string>("visit 2"));
    }
};

} // namespace qiwu::platform

int main(int argc, char** argv) {
    // As the launcher does, before the application object exists, for the browser panes.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    if (argc == 4 && std::string(argv[1]) == qiwu::platform::oneRunArgument) {
        return qiwu::platform::showPageOnce(argv[2], argv[3]);
    }
    qiwu::platform::PaneCacheTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "PaneCacheTest.moc"
