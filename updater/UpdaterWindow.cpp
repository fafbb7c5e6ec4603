#include "updater/UpdaterWindow.h"

#include "common/gui/GuiText.h"
#include "common/gui/GuiThread.h"
#include "common/http/DownloadProgress.h"
#include "common/os/Encoding.h"
#include "updater/UpdaterTexts.h"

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

QString fromUtf8(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

QLabel* makeLabel(QWidget* parent, const char* objectName, std::string_view text, int y) {
    auto* label = new QLabel(fromUtf8(text), parent);
    label->setObjectName(QLatin1String(objectName));
    label->setGeometry(15, y, 293, 24);
    return label;
}

} // namespace

UpdaterWindow::UpdaterWindow(gui::MessageBoxes& boxes, std::function<void(UpdateView&)> work)
    : m_boxes(boxes), m_work(std::move(work)) {
    setObjectName(QStringLiteral("UpdaterWindow"));
    setWindowTitle(fromUtf8(texts::windowTitle));
    setGeometry(50, 50, 398, 396);
    setFixedSize(398, 396);

    auto* group = new QGroupBox(fromUtf8(texts::groupCaption), this);
    group->setObjectName(QStringLiteral("updateGroup"));
    group->setGeometry(16, 16, 360, 136);
    m_fileLabel = makeLabel(group, "fileLabel", texts::fileCaption, 16);
    m_versionLabel = makeLabel(group, "versionLabel", texts::versionCaption, 43);
    m_digestLabel = makeLabel(group, "digestLabel", texts::digestCaption, 68);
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
    appendLine(fromUtf8(texts::stepLine(step)) + QLatin1Char('\n'));
}

void UpdaterWindow::showRefusal(protocol::Refusal refusal) {
    appendLine(fromUtf8(texts::refusalPrefix) + fromUtf8(protocol::refusalText(refusal)) + QLatin1Char('\n'));
}

void UpdaterWindow::showFailure(const text::Text& reason) {
    appendLine(fromUtf8(texts::failurePrefix) + gui::fromGbk(reason) + QLatin1Char('\n'));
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
    gui::postToGui(this, [this, string = fromUtf8(texts::fileCaption) + gui::fromGbk(fileName)] {
        m_fileLabel->setText(string);
    });
}

void UpdaterWindow::showVersion(const text::Text& versionText) {
    gui::postToGui(this, [this, string = fromUtf8(texts::versionCaption) + gui::fromGbk(versionText)] {
        m_versionLabel->setText(string);
    });
}

void UpdaterWindow::showDigest(const text::Text& shortMd5) {
    gui::postToGui(this, [this, string = fromUtf8(texts::digestCaptionWhileFetching) +
                                         gui::fromGbk(shortMd5)] { m_digestLabel->setText(string); });
}

void UpdaterWindow::setProgress(int position) {
    gui::postToGui(this,
                   [this, value = http::progressBarValue(position)] { m_progressBar->setValue(value); });
}

void UpdaterWindow::notify(const text::Text& message) {
    gui::showBoxFromAnyThread(m_boxes, this, {gui::fromGbk(message), fromUtf8(texts::downloadFailureTitle)});
}

void UpdaterWindow::hideWindow() {
    // Hiding sends no close event, so the refusal in closeEvent stays out of it and the worker
    // runs on.
    gui::postToGui(this, [this] { hide(); });
}

void UpdaterWindow::tellRolledBack() {
    showBox(texts::rolledBack, gui::BoxIcon::Information);
}

void UpdaterWindow::tellUnitBroken() {
    showBox(texts::unitBroken, gui::BoxIcon::Warning);
}

void UpdaterWindow::tellFileBusy(const text::Text& fileName) {
    const std::string message = texts::fileBusyMessage(os::gbkToUtf8(fileName).value_or(std::string()));
    showBox({message, texts::fileBusyTitle}, gui::BoxIcon::Warning);
}

void UpdaterWindow::showBox(const texts::BoxText& box, gui::BoxIcon icon) {
    gui::showBoxFromAnyThread(m_boxes, this, {fromUtf8(box.message), fromUtf8(box.title), icon});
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
    m_boxes.show({fromUtf8(texts::refusedClose.message), fromUtf8(texts::refusedClose.title),
                  gui::BoxIcon::Information, gui::BoxButtons::Ok, gui::BoxModality::System});
    // Closing would end the program in the middle of writing files; the run ends it when it is done.
    event->ignore();
}

} // namespace qiwu::updater
