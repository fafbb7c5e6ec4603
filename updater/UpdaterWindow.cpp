/*
 * Builds the updater's window, runs the update work on a worker thread and carries that thread's
 * reports back to the widgets. The first show event starts the worker, which gets the window
 * itself as its UpdateView. Label, text box, progress bar and hide calls turn their arguments into
 * Qt values on the calling thread and post a closure that touches the widgets; the message boxes
 * go through a helper callable from any thread. The user's attempts to close the window are
 * refused, and the destructor waits for the worker.
 */
#include "updater/UpdaterWindow.h"

#include "common/gui/GuiText.h"
#include "common/gui/GuiThread.h"
#include "common/http/DownloadProgress.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTextCursor>

namespace qiwu::updater {

namespace {

// The manifest's message ends its lines in CR LF; the text box wants bare line feeds.
QString boxText(const text::Text& text) {
    // Decoding comes first, so the replacement works on whole characters rather than GBK bytes. A
    // lone CR or LF passes through unchanged.
    QString string = gui::fromGbk(text);
    string.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return string;
}

QString stepLine(RunStep step) {
    switch (step) {
    case RunStep::Initialising:
        return QStringLiteral("正在初始化更新数据，请稍候...\n");
    case RunStep::Analysing:
        return QStringLiteral("正在分析更新数据，请稍候...\n");
    case RunStep::Updating:
        return QStringLiteral("正在更新数据，请稍候...\n");
    }
    // Reached only by a value outside the enumeration; the empty string then adds nothing to the
    // text box.
    return {};
}

QLabel* makeLabel(QWidget* parent, const char* objectName, const QString& text, int y) {
    // The parent owns the label, and y counts from the parent's top: 16 inside the group, itself
    // at 16, is 32 in the window.
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(objectName));
    label->setGeometry(15, y, 293, 24);
    return label;
}

} // namespace

UpdaterWindow::UpdaterWindow(gui::MessageBoxes& boxes, std::function<void(UpdateView&)> work)
    : m_boxes(boxes), m_work(std::move(work)) {
    setObjectName(QStringLiteral("UpdaterWindow"));
    setWindowTitle(QStringLiteral("正在进行软件更新，请勿关闭"));
    setGeometry(50, 50, 398, 396);
    setFixedSize(398, 396);

    auto* group = new QGroupBox(QStringLiteral("更新"), this);
    group->setObjectName(QStringLiteral("updateGroup"));
    group->setGeometry(16, 16, 360, 136);
    m_fileLabel = makeLabel(group, "fileLabel", QStringLiteral("文件名:"), 16);
    m_versionLabel = makeLabel(group, "versionLabel", QStringLiteral("版本号:"), 43);
    m_digestLabel = makeLabel(group, "digestLabel", QStringLiteral("MD5:"), 68);
    m_progressBar = new QProgressBar(group);
    m_progressBar->setObjectName(QStringLiteral("progressBar"));
    m_progressBar->setGeometry(14, 101, 328, 21);
    m_progressBar->setRange(0, 10000);
    m_progressBar->setValue(0);

    m_progressText = new QPlainTextEdit(this);
    m_progressText->setObjectName(QStringLiteral("progressText"));
    m_progressText->setGeometry(17, 161, 357, 188);
    m_progressText->setReadOnly(true);
}

UpdaterWindow::~UpdaterWindow() {
    // Not joinable when the window was never shown. Otherwise the join must come before the
    // members go, because the work still uses this window and m_work.
    if (m_worker.joinable()) {
        m_worker.join();
    }
}

void UpdaterWindow::appendStep(RunStep step) {
    appendLine(stepLine(step));
}

void UpdaterWindow::showRefusal(protocol::Refusal refusal) {
    // Refusal texts are UTF-8, unlike the GBK texts of the manifest, hence the different
    // conversion.
    appendLine(QStringLiteral("已拒绝更新：") + QString::fromUtf8(protocol::refusalText(refusal)) +
               QStringLiteral("\n"));
}

void UpdaterWindow::showFailure(const text::Text& reason) {
    appendLine(QStringLiteral("更新未安装：") + gui::fromGbk(reason) + QStringLiteral("\n"));
}

void UpdaterWindow::appendLine(const QString& line) {
    gui::postToGui(this, [this, line] {
        // This cursor is a copy. Moving it to the end keeps the line from landing where the user
        // last clicked or replacing a selection; setting it back makes the box follow the new
        // text.
        QTextCursor cursor = m_progressText->textCursor();
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(line);
        m_progressText->setTextCursor(cursor);
    });
}

void UpdaterWindow::replaceProgressText(const text::Text& message) {
    gui::postToGui(this, [this, string = boxText(message)] { m_progressText->setPlainText(string); });
}

void UpdaterWindow::showFileName(const text::Text& fileName) {
    gui::postToGui(this, [this, string = QStringLiteral("文件名:") + gui::fromGbk(fileName)] {
        m_fileLabel->setText(string);
    });
}

void UpdaterWindow::showVersion(const text::Text& versionText) {
    gui::postToGui(this, [this, string = QStringLiteral("版本号:") + gui::fromGbk(versionText)] {
        m_versionLabel->setText(string);
    });
}

void UpdaterWindow::showDigest(const text::Text& shortMd5) {
    // The full-width colon here is deliberate: the digest label has always been written that way
    // while a file is fetched.
    gui::postToGui(this, [this, string = QStringLiteral("MD5：") + gui::fromGbk(shortMd5)] {
        m_digestLabel->setText(string);
    });
}

void UpdaterWindow::setProgress(int position) {
    gui::postToGui(this,
                   [this, value = http::progressBarValue(position)] { m_progressBar->setValue(value); });
}

void UpdaterWindow::notify(const text::Text& message) {
    gui::showBoxFromAnyThread(m_boxes, this, {gui::fromGbk(message), QStringLiteral("错误")});
}

void UpdaterWindow::hideWindow() {
    // Hiding sends no close event, so the refusal in closeEvent stays out of it and the worker
    // runs on.
    gui::postToGui(this, [this] { hide(); });
}

void UpdaterWindow::tellRolledBack() {
    gui::showBoxFromAnyThread(m_boxes, this,
                              {QStringLiteral("新版本启动失败，已恢复上一版本"), QStringLiteral("更新"),
                               gui::BoxIcon::Information});
}

void UpdaterWindow::tellUnitBroken() {
    gui::showBoxFromAnyThread(
        m_boxes, this,
        {QStringLiteral("程序文件的更新没有完成，也未能恢复上一版本，程序没有启动。\n"
                        "请检查磁盘空间和文件权限后重新打开本程序；如仍然失败，请联系客服。"),
         QStringLiteral("更新"), gui::BoxIcon::Warning});
}

void UpdaterWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A window can be shown more than once. A finished thread stays joinable until joined, so this
    // test starts the work at most once; an empty m_work starts nothing.
    if (!m_worker.joinable() && m_work) {
        m_worker = std::thread([this] { m_work(*this); });
    }
}

void UpdaterWindow::closeEvent(QCloseEvent* event) {
    m_boxes.show({QStringLiteral("正在更新文件，更新后自动关闭"), QStringLiteral("得示"),
                  gui::BoxIcon::Information, gui::BoxButtons::Ok, gui::BoxModality::System});
    // Closing would end the program in the middle of writing files; the run ends it when it is done.
    event->ignore();
}

} // namespace qiwu::updater
