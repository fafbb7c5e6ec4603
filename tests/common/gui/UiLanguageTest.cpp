#include "common/gui/UiLanguage.h"
#include "common/gui/MessageBoxes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QTimer>
#include <QtTest>

namespace qiwu::gui {

// A confirmation box as the programs show it, with Qt's own texts in the programs' language.
class UiLanguageTest : public QObject {
    Q_OBJECT

private slots:
    void unknownLanguageLoadsNothing() { QVERIFY(!useUiLanguage("xx_XX")); }

    // The buttons are found by their role, as their order differs between desktops; the box is kept as a
    // picture and then answered with a click, as its user would.
    void confirmationBoxButtonsReadInChinese() {
        QVERIFY(useUiLanguage("zh_CN"));
        QString okText;
        QString cancelText;
        bool kept = false;
        QTimer::singleShot(0, this, [&] {
            static_cast<void>(
                QTest::qWaitFor([] { return QApplication::activeModalWidget() != nullptr; }, 10000));
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr) {
                return;
            }
            static_cast<void>(QTest::qWaitForWindowExposed(box));
            okText = box->button(QMessageBox::Ok)->text();
            cancelText = box->button(QMessageBox::Cancel)->text();
            const QString folder = qEnvironmentVariable("QIWU_TEST_BIN_DIR") + QStringLiteral("/artifacts");
            kept = QDir().mkpath(folder) && box->grab().save(folder + QStringLiteral("/ConfirmationBox.png"));
            QTest::mouseClick(box->button(QMessageBox::Cancel), Qt::LeftButton);
        });
        // The launcher's exit question.
        const BoxAnswer answer = ScreenMessageBoxes().show(
            {QStringLiteral("你确定要退出平台？退出平台后所有平台软件将会一同退出!"),
             QStringLiteral("平台退出提示"), BoxIcon::Information, BoxButtons::OkCancel});
        QCOMPARE(okText, QStringLiteral("确定"));
        QCOMPARE(cancelText, QStringLiteral("取消"));
        QCOMPARE(answer, BoxAnswer::Cancel);
        QVERIFY(kept);
    }
};

} // namespace qiwu::gui

QTEST_MAIN(qiwu::gui::UiLanguageTest)
#include "UiLanguageTest.moc"
