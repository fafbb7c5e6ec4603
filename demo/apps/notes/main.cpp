// notes.ryx: a seller's note pad. Notes are kept in "notes.json" in the program's own folder and
// saved on every change, so nothing is lost when the launcher closes the window.
#include "demo/apps/DemoApp.h"

#include <QFile>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {

// Runs a two-pane note editor: the list selects a note, the editor changes it. A row change loads
// that note into the editor, while typing flows the other way, into the notes in memory, the row's
// headline and then the file. runDemoApp builds the window only after changing to the program's
// folder, so the relative file name resolves there.
const QString notesFile = QStringLiteral("notes.json");

class NotesWindow : public QWidget {
public:
    NotesWindow() {
        setWindowTitle(QStringLiteral("便签记事本"));
        resize(640, 420);
        setStyleSheet(QStringLiteral("QListWidget { background: #fff8ec; border: 1px solid #f0c987; }"
                                     "QListWidget::item { padding: 6px; }"
                                     "QListWidget::item:selected { background: #f59a23; color: white; }"
                                     "QPlainTextEdit { background: #fffdf7; border: 1px solid #f0c987;"
                                     " font-size: 14px; }"
                                     "QPushButton { padding: 5px 14px; }"));

        m_list = new QListWidget;
        m_list->setFixedWidth(190);
        m_editor = new QPlainTextEdit;
        m_editor->setPlaceholderText(QStringLiteral("在这里记下订单备注、发货提醒、进货清单……"));
        auto* add = new QPushButton(QStringLiteral("新建便签"));
        auto* remove = new QPushButton(QStringLiteral("删除"));
        m_status = new QLabel;
        m_status->setStyleSheet(QStringLiteral("color: #888;"));

        auto* buttons = new QHBoxLayout;
        buttons->addWidget(add);
        buttons->addWidget(remove);
        buttons->addStretch();
        buttons->addWidget(m_status);
        auto* columns = new QHBoxLayout;
        columns->addWidget(m_list);
        columns->addWidget(m_editor, 1);
        auto* layout = new QVBoxLayout(this);
        layout->addLayout(columns, 1);
        layout->addLayout(buttons);

        connect(add, &QPushButton::clicked, this, [this] { addNote(QString()); });
        connect(remove, &QPushButton::clicked, this, [this] { removeNote(); });
        connect(m_list, &QListWidget::currentRowChanged, this, [this](int row) { showNote(row); });
        connect(m_editor, &QPlainTextEdit::textChanged, this, [this] { noteEdited(); });

        load();
        // Also true after the user deleted every note in an earlier run, so the welcome note then
        // comes back.
        if (m_notes.isEmpty()) {
            addNote(QStringLiteral("欢迎使用便签记事本\n\n左边是便签列表，右边直接输入，内容自动保存。"));
        }
        // After load() no row is current yet, so this emits currentRowChanged, which fills the
        // editor; the connections above must exist by then. After addNote() row 0 is already
        // current and nothing happens.
        m_list->setCurrentRow(0);
    }

private:
    // Only the first line counts: a note that starts with a blank line gets the placeholder even
    // if text follows.
    static QString headline(const QString& note) {
        const QString first = note.section(QLatin1Char('\n'), 0, 0).trimmed();
        return first.isEmpty() ? QStringLiteral("（空白便签）") : first.left(16);
    }

    void load() {
        QFile file(notesFile);
        if (!file.open(QIODevice::ReadOnly)) {
            return;
        }
        // Content that is no JSON array gives no notes, and an entry that is no string becomes an
        // empty note.
        for (const QJsonValue& value : QJsonDocument::fromJson(file.readAll()).array()) {
            m_notes.append(value.toString());
        }
        for (const QString& note : m_notes) {
            m_list->addItem(headline(note));
        }
    }

    void save() {
        QFile file(notesFile);
        // The whole list is rewritten each time; if opening fails, && skips the write and the
        // notes stay in memory only.
        const bool saved = file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                           file.write(QJsonDocument(QJsonArray::fromStringList(m_notes)).toJson()) >= 0;
        m_status->setText(saved ? QStringLiteral("共 %1 条便签，已保存").arg(m_notes.size())
                                : QStringLiteral("无法保存到 notes.json"));
    }

    void addNote(const QString& text) {
        // Must precede setCurrentRow(0), whose signal makes showNote(0) read m_notes[0]; otherwise
        // the editor would show the previous first note.
        m_notes.prepend(text);
        m_list->insertItem(0, headline(text));
        m_list->setCurrentRow(0);
        m_editor->setFocus();
        save();
    }

    void removeNote() {
        const int row = m_list->currentRow();
        if (row < 0) {
            return;
        }
        m_notes.removeAt(row);
        // takeItem() hands the item to the caller, hence the delete.
        delete m_list->takeItem(row);
        if (m_notes.isEmpty()) {
            showNote(-1);
        }
        save();
    }

    void showNote(int row) {
        // setPlainText() would otherwise emit textChanged, and noteEdited() would save the file on
        // each mere change of selection.
        const QSignalBlocker quiet(m_editor);
        m_editor->setPlainText(row >= 0 && row < m_notes.size() ? m_notes[row] : QString());
        m_editor->setEnabled(row >= 0);
    }

    void noteEdited() {
        const int row = m_list->currentRow();
        if (row < 0) {
            return;
        }
        m_notes[row] = m_editor->toPlainText();
        m_list->item(row)->setText(headline(m_notes[row]));
        save();
    }

    // Entry i is the full text of list row i, so insertions and removals must be made in both.
    QStringList m_notes;
    QListWidget* m_list = nullptr;
    QPlainTextEdit* m_editor = nullptr;
    QLabel* m_status = nullptr;
};

} // namespace

int main(int argc, char** argv) {
    return qiwu::demo::runDemoApp(argc, argv, "notes",
                                  [] { return std::unique_ptr<QWidget>(new NotesWindow); });
}
