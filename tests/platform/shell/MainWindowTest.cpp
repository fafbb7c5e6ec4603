// The launcher's main window with the real branding, catalogue, desktop and bootstrap pieces, in a
// temporary install folder, with message boxes, the command line and the program starter of the test:
// every control of the design where the design puts it, and the start-up outcomes.
#include "platform/shell/MainWindow.h"

#include "common/gui/GuiText.h"
#include "common/os/Encoding.h"
#include "common/os/FileSystem.h"
#include "common/os/NativeWindows.h"
#include "common/state/Settings.h"
#include "common/state/StateStore.h"
#include "common/text/CommandLine.h"
#include "platform/branding/BrandingRecord.h"
#include "platform/desktop/TrayController.h"
#include "platform/shell/PictureWidgets.h"
#include "platform/shell/StartFlow.h"
#include "platform/webpanes/PaneLoader.h"
#include "platform/webpanes/PaneProfile.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/LoopbackSocket.h"
#include "tests/support/RecordingBoxes.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WaitFor.h"
#include "tests/support/WindowPing.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QScreen>
#include <QStackedWidget>
#include <QWebEngineView>
#include <QtTest>

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

using namespace qiwu;
using namespace qiwu::platform;
namespace fs = std::filesystem;

namespace {

text::Text gbk(const char* utf8) {
    return os::utf8ToGbk(utf8).value_or("?");
}

gui::BoxRequest box(const char* message, const char* title, gui::BoxIcon icon) {
    return {QString::fromUtf8(message), QString::fromUtf8(title), icon, gui::BoxButtons::Ok};
}

const gui::BoxRequest firstUseBox =
    box("首次使用应用平台，请先选择你喜欢的应用进行添加", "提示", gui::BoxIcon::Information);
const gui::BoxRequest brandingMissingBox = box(
    "你的平台信息不完整会影响你的正常使用，建议去官方重新下载完整版本", "文件丢失", gui::BoxIcon::Critical);
const gui::BoxRequest duplicateBox =
    box("程序已打开，无须重复运行，点击右下角的图标即可", "重复运行啦", gui::BoxIcon::Information);

// Who holds the window id registered under the key of a double-clicked item.
enum class Holder { Application, UnrelatedProgram, ThisLauncher };

// An address nothing answers on, so the panes never leave the machine.
const text::Text siteHost = "127.0.0.1:9";

} // namespace

class MainWindowTest : public QObject {
    Q_OBJECT

private:
    // One profile for the panes of every case, as one launcher has; it outlives every window.
    test::TempFolder m_paneData;
    PaneProfile m_paneProfile{m_paneData.path()};
    std::unique_ptr<test::TempFolder> m_install;
    // The update host of every case: it refuses connections, so that no case depends on what listens
    // on the default port (a demo, another test).
    const test::RefusingPort m_noUpdateServer;
    fs::path m_previousFolder;
    state::Settings m_settings;
    test::RecordingBoxes m_boxes;
    std::vector<text::Text> m_started;
    text::TextList m_catalogueKeys;
    std::unique_ptr<state::StateStore> m_store;
    BrandingRecord m_branding;
    std::unique_ptr<MainWindow> m_window;
    std::unique_ptr<StartFlow> m_start;

    // The window and its start-up, not yet run, with the launcher's command line after the program path.
    MainWindow& makeWindow(const text::Text& argumentsText) {
        const auto recordStart = [this](std::string_view line) {
            m_started.emplace_back(line);
            return true;
        };
        m_start.reset();
        m_window = std::make_unique<MainWindow>(ShellServices{.store = *m_store,
                                                              .boxes = m_boxes,
                                                              .settings = m_settings,
                                                              .catalogueKeys = m_catalogueKeys,
                                                              .branding = m_branding,
                                                              .startProgram = recordStart,
                                                              .paneProfile = m_paneProfile});
        m_start = std::make_unique<StartFlow>(*m_window, StartServices{.store = *m_store,
                                                                       .boxes = m_boxes,
                                                                       .settings = m_settings,
                                                                       .branding = m_branding,
                                                                       .programFileName = "platform",
                                                                       .argumentsText = argumentsText,
                                                                       .startProgram = recordStart});
        return *m_window;
    }

    StartOutcome startUp() { return m_start->run(); }

    template <typename Widget = QWidget> Widget* control(const char* name) {
        return m_window->findChild<Widget*>(QString::fromUtf8(name));
    }

    QStackedWidget* pages() { return control<QStackedWidget>("选择夹1"); }

    // The updater in the install folder, started by its full path with "-ryx".
    text::Text updaterLine() const { return text::composeCommandLine(*m_install / "up.ryx", "-ryx"); }

    void writeBrandingFile(const BrandingRecord& texts) {
        const protocol::ComposedBranding file = composeBrandingFile(texts, "1", brandingKeysOf(m_settings));
        QVERIFY2(file.ok(), file.error.c_str());
        test::writeNative(m_install->native() / "reg.ryx", file.bytes);
    }

    // An application with a title and, when colour is given, a plain icon of that colour.
    void installApplication(const std::string& key, const char* title, QColor colour = {}) {
        const fs::path folder = m_install->native() / "app" / key;
        fs::create_directories(folder);
        test::writeNative(folder / (key + ".ryx"), "program");
        test::writeNative(folder / (key + ".dat"), "[ini]\r\nbt=" + gbk(title) + "\r\n");
        if (colour.isValid()) {
            QImage icon(96, 96, QImage::Format_RGB32);
            icon.fill(colour);
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            icon.save(&buffer, "PNG");
            test::writeNative(folder / (key + ".gif"), std::string(bytes.constData(), bytes.size()));
        }
    }

    static QString artifactFolder() {
        const QByteArray named = qgetenv("QIWU_ARTIFACT_DIR");
        return QString::fromLocal8Bit(named.isEmpty() ? qgetenv("QIWU_TEST_BIN_DIR") : named);
    }

    // The browser panes of every window of this process.
    static QList<QWebEngineView*> browserPanes() {
        QList<QWebEngineView*> panes;
        for (QWidget* widget : QApplication::allWidgets()) {
            if (auto* pane = qobject_cast<QWebEngineView*>(widget)) {
                panes.append(pane);
            }
        }
        return panes;
    }

    // Whether the browser engine runs in this process: once started, it has an I/O thread of its own.
    static bool browserEngineRuns() {
        for (const fs::directory_entry& task : fs::directory_iterator("/proc/self/task")) {
            if (test::readNative(task.path() / "comm").rfind("Chrome_IOThread", 0) == 0) {
                return true;
            }
        }
        return false;
    }

    std::string stateFile() {
        const fs::path file = m_install->native() / "ryxtx.ini";
        return fs::exists(file) ? test::readNative(file) : std::string{};
    }

private slots:
    void init() {
        m_install = std::make_unique<test::TempFolder>();
        m_previousFolder = fs::current_path();
        // The launcher works in its own folder: branding file, state file and "\app" all lie there.
        fs::current_path(m_install->native());
        m_settings = state::Settings::defaults();
        m_settings.updateHost = "127.0.0.1:" + std::to_string(m_noUpdateServer.port());
        m_settings.siteHost = siteHost;
        m_settings.payHost = siteHost;
        m_boxes.requests.clear();
        m_started.clear();
        m_catalogueKeys.clear();
        m_store = std::make_unique<state::StateStore>();
        m_branding = {};
    }

    void cleanup() {
        m_start.reset();
        m_window.reset();
        m_store.reset();
        fs::current_path(m_previousFolder);
        m_install.reset();
    }

    // The first case, while nothing in this process has started the browser engine yet: a start that
    // hands over to the updater and one that gives way to a running copy make no pane and start nothing
    // of the engine, whose start costs more than the rest of the window; a start that stays does.
    void onlyAStartThatStaysStartsTheBrowserEngine() {
        if (browserEngineRuns()) {
            QSKIP("an earlier case of this process has started the browser engine");
        }
        test::writeNative(m_install->native() / "up.ryx", "updater");
        makeWindow("");
        QCOMPARE(startUp(), StartOutcome::End);
        QCOMPARE(m_started, std::vector<text::Text>{updaterLine()});
        fs::remove(m_install->native() / "up.ryx");
        test::XWindowProcess running("running launcher");
        QVERIFY(running.id != 0);
        m_store->setHandle("pt", running.id);
        makeWindow(" -ryx");
        QCOMPARE(startUp(), StartOutcome::End);
        QCoreApplication::processEvents();
        QVERIFY(browserPanes().isEmpty());
        QVERIFY(!browserEngineRuns());

        m_store->setHandle("pt", 0);
        makeWindow(" -ryx");
        QCOMPARE(startUp(), StartOutcome::Stay);
        QCOMPARE(browserPanes().size(), 4);
        QTRY_VERIFY(browserEngineRuns());
    }

    void controls_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("text");
        const auto row = [](const char* name, const char* kind, const char* parent, QRect geometry,
                            const char* text = "") {
            QTest::newRow(name) << QString::fromUtf8(name) << QString::fromLatin1(kind)
                                << QString::fromUtf8(parent) << geometry << QString::fromUtf8(text);
        };
        const char* label = "QLabel";
        const char* pictureButton = "qiwu::platform::PictureButton";
        const char* pictureBox = "qiwu::platform::PictureBox";
        const char* hyperlink = "qiwu::platform::HyperlinkLabel";
        const char* pane = "QWebEngineView";
        row("标签1", label, "MainWindow", {0, 0, 1028, 45});
        row("_标题", label, "MainWindow", {16, 8, 832, 32}, "栖梧卖家必备应用平台 V1.5");
        row("_自助购买", hyperlink, "MainWindow", {898, 17, 73, 23}, "自助购买");
        row("图形按钮2", pictureButton, "MainWindow", {979, 1, 44, 43});
        row("图形按钮1", pictureButton, "MainWindow", {977, 49, 45, 43});
        row("图形按钮3", pictureButton, "MainWindow", {819, 47, 202, 78});
        row("图片框5", pictureBox, "MainWindow", {819, 127, 202, 73});
        row("图片框2", pictureBox, "MainWindow", {819, 193, 207, 431});
        row("超文本界面框2", pane, "图片框2", {-11, -9, 258, 474});
        row("选择夹1", "QStackedWidget", "MainWindow", {0, 47, 812, 588});
        row("编辑框1", "QLineEdit", "page 0", {8, 9, 809, 32});
        row("按钮1", "QPushButton", "page 0", {825, 8, 72, 32}, "打开");
        row("超文本浏览框1", pane, "page 0", {8, 43, 804, 527});
        row("标签2", label, "page 2", {0, 0, 833, 32});
        row("透明标签2", label, "page 2", {16, 4, 382, 22},
            "应用列表(点击自动下载添加)   大量应用即将上线！");
        row("图形按钮4", pictureButton, "page 2", {728, 0, 83, 31});
        row("超文本界面框1", pane, "page 2", {-2, 25, 830, 542});
        row("图片框3", pictureBox, "page 3", {10, 2, 814, 87});
        row("_广告", pane, "图片框3", {-3, -5, 838, 93});
        row("图片框1", pictureBox, "page 3", {11, 87, 811, 494});
        row("标签4", label, "图片框1", {-2, 0, 755, 36},
            "    亲 你的已安装的应用双击可直接启动 | 想退出平台，右击右下角的托盘图标 ");
        row("标签5", label, "图片框1", {460, 8, 278, 24}, "提示:如需添加应用请点击右上角的 加载应用");
        row("超级链接框1", hyperlink, "图片框1", {753, 3, 46, 32}, "刷新");
        row("超级列表框1", "QListWidget", "图片框1", {-1, 51, 810, 435});
        row("标签3", label, "page 4", {113, 200, 560, 136},
            "正在加载应用...\r\n\r\n如没有弹出应用可能是你的杀毒软件或者防火墙拦截请关闭后重试");
    }

    void controls() {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        QFETCH(QString, parent);
        QFETCH(QRect, geometry);
        QFETCH(QString, text);
        // With the panes, which a start that stays makes, and the design texts, which the start changes.
        makeWindow("").openPanes();
        const QList<QWidget*> found = m_window->findChildren<QWidget*>(name);
        QCOMPARE(found.size(), 1);
        QWidget* widget = found.front();
        QCOMPARE(QString::fromLatin1(widget->metaObject()->className()), kind);
        QWidget* parentWidget = widget->parentWidget();
        const int page = pages()->indexOf(parentWidget);
        QCOMPARE(page >= 0 ? QStringLiteral("page %1").arg(page) : parentWidget->objectName(), parent);
        QCOMPARE(widget->geometry(), geometry);
        if (const auto* label = qobject_cast<QLabel*>(widget)) {
            QCOMPARE(label->text(), text);
        } else if (const auto* edit = qobject_cast<QLineEdit*>(widget)) {
            QCOMPARE(edit->text(), text);
        } else if (const auto* button = qobject_cast<QAbstractButton*>(widget)) {
            QCOMPARE(button->text(), text);
        }
        // Picture buttons and the one picture box with a picture show an image of our own.
        if (const auto* button = qobject_cast<PictureButton*>(widget)) {
            QVERIFY(!button->picture().isNull());
        }
        if (name == QStringLiteral("图片框5")) {
            QVERIFY(!qobject_cast<QLabel*>(widget)->pixmap().isNull());
        }
    }

    void windowPagesAndMenu() {
        MainWindow& window = makeWindow("");
        QCOMPARE(window.windowTitle(), QStringLiteral("栖梧应用平台"));
        QVERIFY(window.windowFlags().testFlag(Qt::FramelessWindowHint));
        QVERIFY(!window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(!window.windowIcon().isNull());
        QVERIFY(window.autoFillBackground());
        QCOMPARE(window.palette().color(QPalette::Window), QColor(Qt::white));
        QCOMPARE(window.size(), QSize(1024, 658));
        QCOMPARE(window.geometry().center(), QGuiApplication::primaryScreen()->availableGeometry().center());
        QVERIFY(!window.isVisible());

        QCOMPARE(pages()->count(), 5);
        QCOMPARE(pages()->currentIndex(), 0);
        QVERIFY(pages()->widget(1)->findChildren<QWidget*>().isEmpty());

        const QList<QMenu*> menus = window.findChildren<QMenu*>(QStringLiteral("右击托盘"));
        QCOMPARE(menus.size(), 1);
        QCOMPARE(menus.front()->parentWidget(), &window);
        QVERIFY(!menus.front()->isVisible());
        QCOMPARE(menus.front()->actions().size(), 1);
        QCOMPARE(menus.front()->actions().front()->text(), QStringLiteral("退出栖梧应用平台"));

        // The panes come once the start-up knows that the launcher stays, or with their first pages.
        QVERIFY(browserPanes().isEmpty());
        window.openPanes();
        QCOMPARE(control<QWebEngineView>("超文本浏览框1")->url(), QUrl(QStringLiteral("about:blank")));
        QCOMPARE(control<QWebEngineView>("超文本界面框1")->url(),
                 QUrl(QStringLiteral("http://127.0.0.1:9/csapp")));
        QCOMPARE(control<QWebEngineView>("超文本界面框2")->url(),
                 QUrl(QStringLiteral("http://127.0.0.1:9/topapp")));
        QVERIFY(control<QWebEngineView>("_广告")->url().isEmpty());
    }

    // Started by the updater, with a branding file and nothing installed: registered, branded, rounded,
    // and on the online catalogue after the first-use box.
    void registeredStartWithBranding() {
        writeBrandingFile(
            {"10000", gbk("岚舟软件"), "shop", "http://127.0.0.1:9/pay", "http://127.0.0.1:9/ad/", ""});
        MainWindow& window = makeWindow(" -ryx");
        QCOMPARE(startUp(), StartOutcome::Stay);

        QCOMPARE(
            control<QLabel>("_标题")->text(),
            QStringLiteral("「岚舟软件栖梧卖家必备应用平台 V1.5」 「官方客服QQ:」10000 「官方网址:」shop"));
        QCOMPARE(control<HyperlinkLabel>("_自助购买")->address(),
                 QUrl(QStringLiteral("http://127.0.0.1:9/pay")));
        QCOMPARE(control<QWebEngineView>("_广告")->url(), QUrl(QStringLiteral("http://127.0.0.1:9/ad/")));

        QCOMPARE(window.size(), QSize(1024, 643));
        const QRegion mask = window.mask();
        QCOMPARE(mask.boundingRect(), QRect(0, 0, 1024, 643));
        QVERIFY(!mask.contains(QPoint(0, 0)));
        QVERIFY(!mask.contains(QPoint(1023, 0)));
        QVERIFY(!mask.contains(QPoint(0, 642)));
        QVERIFY(!mask.contains(QPoint(1023, 642)));
        QVERIFY(mask.contains(QPoint(512, 0)));
        QVERIFY(mask.contains(QPoint(512, 321)));

        QCOMPARE(m_store->getHandle("pt"), static_cast<std::int32_t>(window.winId()));
        QVERIFY(m_store->getRunTarget().empty());
        QCOMPARE(m_boxes.requests, std::vector<gui::BoxRequest>{firstUseBox});
        QCOMPARE(pages()->currentIndex(), pageIndex(MainWindowPage::OnlineCatalogue));
        QVERIFY(m_started.empty());
    }

    // No branding file but an installed application: the file-missing title and box, then the
    // installed list without a first-use box.
    void registeredStartWithoutBranding() {
        installApplication("notes", "笔记本", QColor(0x4a, 0x90, 0xd9));
        MainWindow& window = makeWindow("-ryx ");
        QCOMPARE(startUp(), StartOutcome::Stay);
        QCOMPARE(
            control<QLabel>("_标题")->text(),
            QStringLiteral("你的平台信息不完整会影响你的正常使用，建议去官方重新下载完整版本「 文件丢失」"));
        QVERIFY(control<HyperlinkLabel>("_自助购买")->address().isEmpty());
        QVERIFY(control<QWebEngineView>("_广告")->url().isEmpty());
        QCOMPARE(m_boxes.requests, std::vector<gui::BoxRequest>{brandingMissingBox});
        QCOMPARE(control<QListWidget>("超级列表框1")->count(), 1);
        QCOMPARE(control<QListWidget>("超级列表框1")->item(0)->text(), QStringLiteral("笔记本"));
        QCOMPARE(m_catalogueKeys, text::TextList{"notes"});
        QCOMPARE(pages()->currentIndex(), pageIndex(MainWindowPage::InstalledApps));
        QCOMPARE(m_store->getHandle("pt"), static_cast<std::int32_t>(window.winId()));

        // What the user sees of the installed list, kept to look at.
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(window.grab().save(artifactFolder() + QStringLiteral("/MainWindowInstalledApps.png")));
    }

    // "刷新" fills the list again from what is installed now.
    void refreshLinkRebuildsTheList() {
        makeWindow(" -ryx");
        QCOMPARE(startUp(), StartOutcome::Stay);
        auto* list = control<QListWidget>("超级列表框1");
        QCOMPARE(list->count(), 0);
        installApplication("notes", "笔记本");
        installApplication("shop", "店铺助手");
        QTest::mouseClick(control("超级链接框1"), Qt::LeftButton);
        QCOMPARE(list->count(), 2);
        QCOMPARE(m_catalogueKeys.size(), std::size_t{2});
    }

    // Both picture buttons at the top right hide the window, which stays alive.
    void hideButtonsHideTheWindow() {
        MainWindow& window = makeWindow(" -ryx");
        QCOMPARE(startUp(), StartOutcome::Stay);
        for (const char* button : {"图形按钮2", "图形按钮1"}) {
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            QTest::mouseClick(control(button), Qt::LeftButton);
            QVERIFY2(!window.isVisible(), button);
        }
    }

    // Hidden from the online catalogue, the window comes back from the tray on the installed list.
    void trayBringsTheWindowBackOnTheInstalledList() {
        MainWindow& window = makeWindow(" -ryx");
        installApplication("notes", "笔记本");
        QCOMPARE(startUp(), StartOutcome::Stay);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTest::mouseClick(control("图形按钮3"), Qt::LeftButton);
        QCOMPARE(pages()->currentIndex(), pageIndex(MainWindowPage::OnlineCatalogue));
        QTest::mouseClick(control("图形按钮2"), Qt::LeftButton);
        QVERIFY(!window.isVisible());
        window.tray().onTrayEvent(TrayEvent::Click);
        QVERIFY(window.isVisible());
        QCOMPARE(pages()->currentIndex(), pageIndex(MainWindowPage::InstalledApps));
    }

    // Started by the user with the updater present: the run request, then the updater, then the end.
    void userStartHandsOver() {
        installApplication("notes", "笔记本");
        test::writeNative(m_install->native() / "up.ryx", "updater");
        MainWindow& window = makeWindow(" -ryx now");
        QCOMPARE(startUp(), StartOutcome::End);
        QCOMPARE(m_store->getRunTarget(), "pt");
        QCOMPARE(m_store->getProgramName(), "platform");
        QCOMPARE(m_store->getHandle("pt"), 0);
        QCOMPARE(m_started, std::vector<text::Text>{updaterLine()});
        QVERIFY(window.mask().isEmpty());
        // A launcher that only hands over makes no pane.
        QVERIFY(browserPanes().isEmpty());
    }

    // Started by the user without the updater: the bootstrap window comes up, and its fetch, which
    // finds no update server here, still starts the updater and ends the program.
    void userStartWithoutUpdaterBootstraps() {
        installApplication("notes", "笔记本");
        MainWindow& window = makeWindow("");
        QCOMPARE(startUp(), StartOutcome::Stay);
        QCOMPARE(m_store->getRunTarget(), "pt");
        QCOMPARE(m_store->getProgramName(), "platform");
        QCOMPARE(pages()->currentIndex(), pageIndex(MainWindowPage::InstalledApps));
        QCOMPARE(window.size(), QSize(1024, 643));
        QVERIFY(!window.mask().isEmpty());
        // The window shows with its panes, which load nothing of the site while the updater is fetched.
        QCOMPARE(control<QWebEngineView>("超文本浏览框1")->url(), QUrl(QStringLiteral("about:blank")));
        QVERIFY(control<QWebEngineView>("超文本界面框1")->url().isEmpty());
        QVERIFY(!PaneLoader::of(*control<QWebEngineView>("超文本界面框1")));
        QTRY_VERIFY_WITH_TIMEOUT(m_start->endRequested(), 20000);
        QCOMPARE(m_started, std::vector<text::Text>{updaterLine()});
    }

    // A live window registered under "pt": it is brought back, this start ends after its box, and the
    // state file is left as it was.
    void duplicateStartGivesWay() {
        test::XWindowProcess running("running launcher");
        QVERIFY(running.id != 0);
        m_store->setHandle("pt", running.id);
        const std::string stateBefore = stateFile();
        makeWindow(" -ryx");
        QCOMPARE(startUp(), StartOutcome::End);
        QCOMPARE(m_boxes.requests, (std::vector<gui::BoxRequest>{brandingMissingBox, duplicateBox}));
        QCOMPARE(stateFile(), stateBefore);
        QVERIFY(m_started.empty());
        QVERIFY(os::isLiveWindow(running.id));
        QVERIFY(browserPanes().isEmpty());
    }

    // A registration whose window has gone counts as no running copy.
    void staleRegistrationIsPassedOver() {
        std::int32_t gone = 0;
        {
            test::XWindowProcess closed("closed launcher");
            gone = closed.id;
            QVERIFY(os::postClose(gone));
            QVERIFY(closed.process.waitForExit().has_value());
        }
        QVERIFY(test::waitFor([&] { return !os::isLiveWindow(gone); }));
        m_store->setHandle("pt", gone);
        installApplication("notes", "笔记本");
        writeBrandingFile({"10000", gbk("岚舟软件"), "shop", "", "", ""});
        MainWindow& window = makeWindow(" -ryx");
        QCOMPARE(startUp(), StartOutcome::Stay);
        QVERIFY(m_boxes.requests.empty());
        QCOMPARE(m_store->getHandle("pt"), static_cast<std::int32_t>(window.winId()));
    }

    // Ids under "pt" that name no other copy of the launcher: a program outside the install folder that
    // the X server has since handed the id, and a window of this very process. The updater's start
    // registers and stays, a user start hands over, and neither window is restored or asked to close.
    void registrationsOfOtherWindowsAreNoCopy_data() {
        QTest::addColumn<bool>("ownWindow");
        QTest::addColumn<QString>("commandLine");
        for (const bool own : {false, true}) {
            for (const char* line : {" -ryx", ""}) {
                QTest::addRow("%s, %s start", own ? "this process" : "unrelated program",
                              *line ? "updater" : "user")
                    << own << QString::fromLatin1(line);
            }
        }
    }
    void registrationsOfOtherWindowsAreNoCopy() {
        QFETCH(bool, ownWindow);
        QFETCH(QString, commandLine);
        test::XWindowProcess unrelated("editor", "/");
        QVERIFY(unrelated.id != 0);
        QWidget own;
        own.show();
        QVERIFY(QTest::qWaitForWindowExposed(&own));
        const auto holder = ownWindow ? static_cast<os::WindowHandle>(own.winId()) : unrelated.id;
        m_store->setHandle("pt", holder);
        installApplication("notes", "笔记本");
        writeBrandingFile({"10000", gbk("岚舟软件"), "shop", "", "", ""});
        test::writeNative(m_install->native() / "up.ryx", "updater");

        MainWindow& window = makeWindow(commandLine.toStdString());
        const bool updaterStart = !commandLine.isEmpty();
        QCOMPARE(startUp(), updaterStart ? StartOutcome::Stay : StartOutcome::End);
        QVERIFY(m_boxes.requests.empty());
        if (updaterStart) {
            QCOMPARE(m_store->getHandle("pt"), static_cast<std::int32_t>(window.winId()));
        } else {
            QCOMPARE(m_started, std::vector<text::Text>{updaterLine()});
        }
        // Neither window was asked to close. The close requests go out on connections of their own that
        // the server has answered before the start-up returned, so once the unrelated program has
        // answered a ping and this process has handled a later close request of its own, any such
        // request would have arrived.
        QVERIFY(test::pingWindow(unrelated.id));
        QVERIFY(unrelated.process.running());
        QWidget marker;
        marker.show();
        QVERIFY(QTest::qWaitForWindowExposed(&marker));
        QVERIFY(os::postClose(static_cast<os::WindowHandle>(marker.winId())));
        QTRY_VERIFY(!marker.isVisible());
        QVERIFY(own.isVisible());
    }

    // A double-click brings the application to the front only when the window registered under its key
    // is that application's; an id that an unrelated program holds by now counts as not running, and
    // the updater is started for it. A request for "pt" (the list carries it here as a catalogue page
    // may name it) brings back the launcher's own window: a window of this very process is no other
    // copy, but it is the launcher that "pt" names.
    void doubleClickBringsBackOnlyTheApplicationsWindow_data() {
        QTest::addColumn<Holder>("holder");
        QTest::newRow("the application's window") << Holder::Application;
        QTest::newRow("an unrelated program's window") << Holder::UnrelatedProgram;
        QTest::newRow("the launcher's own window") << Holder::ThisLauncher;
    }
    void doubleClickBringsBackOnlyTheApplicationsWindow() {
        QFETCH(Holder, holder);
        const std::string key = holder == Holder::ThisLauncher ? "pt" : "notes";
        installApplication(key, "笔记本");
        writeBrandingFile({"10000", gbk("岚舟软件"), "shop", "", "", ""});
        std::optional<test::XWindowProcess> other;
        if (holder != Holder::ThisLauncher) {
            const fs::path folder =
                holder == Holder::Application ? m_install->native() / "app" / key : fs::path("/");
            other.emplace("notes window", folder.string());
            QVERIFY(other->id != 0);
            m_store->setHandle(key, other->id);
        }
        MainWindow& window = makeWindow(" -ryx");
        QCOMPARE(startUp(), StartOutcome::Stay);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        auto* list = control<QListWidget>("超级列表框1");
        QCOMPARE(list->count(), 1);
        list->setCurrentRow(0);
        QTest::keyClick(list, Qt::Key_Return);
        if (holder == Holder::UnrelatedProgram) {
            QCOMPARE(m_started.size(), std::size_t{1});
            QCOMPARE(m_store->getRunTarget(), key);
            QCOMPARE(pages()->currentIndex(), pageIndex(MainWindowPage::InstalledApps));
        } else {
            QVERIFY(m_started.empty());
            QCOMPARE(m_store->getRunTarget(), "");
            QCOMPARE(pages()->currentIndex(), pageIndex(MainWindowPage::LoadingNotice));
        }
        if (other) {
            QVERIFY(other->process.running());
        }
    }

    // Enter in the address box sends the pane to the text exactly as typed; other keys only type.
    void addressBoxNavigatesOnEnter() {
        MainWindow& window = makeWindow(" -ryx");
        QCOMPARE(startUp(), StartOutcome::Stay);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* address = control<QLineEdit>("编辑框1");
        auto* browser = control<QWebEngineView>("超文本浏览框1");
        const QString typed = QStringLiteral("127.0.0.1:9/typed");
        QTest::keyClicks(address, typed);
        QCOMPARE(address->text(), typed);
        QCOMPARE(browser->url(), QUrl(QStringLiteral("about:blank")));
        QTest::keyClick(address, Qt::Key_Return);
        QCOMPARE(browser->url(), QUrl(typed));
        QVERIFY(browser->url() != QUrl::fromUserInput(typed));
        QCOMPARE(address->text(), typed);
    }
};

int main(int argc, char** argv) {
    // Set before the application object exists, as the launcher does, for the browser panes.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    MainWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "MainWindowTest.moc"
