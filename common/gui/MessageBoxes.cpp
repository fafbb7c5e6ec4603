/*
 * Turns a box request into a Qt message box, runs it until the user closes it, and maps the
 * pressed button back to the program's own answer type. Worker threads go through the last
 * function, which carries the request to the context's thread and brings the answer back.
 */
#include "common/gui/MessageBoxes.h"

#include "common/gui/GuiText.h"
#include "common/gui/GuiThread.h"

#include <QMessageBox>

namespace qiwu::gui {

namespace {

QMessageBox::Icon qtIcon(BoxIcon icon) {
    switch (icon) {
    case BoxIcon::Information:
        return QMessageBox::Information;
    case BoxIcon::Warning:
        return QMessageBox::Warning;
    case BoxIcon::Critical:
        return QMessageBox::Critical;
    case BoxIcon::Question:
        return QMessageBox::Question;
    case BoxIcon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

QMessageBox::StandardButtons qtButtons(BoxButtons buttons) {
    switch (buttons) {
    case BoxButtons::YesNo:
        return QMessageBox::Yes | QMessageBox::No;
    case BoxButtons::OkCancel:
        return QMessageBox::Ok | QMessageBox::Cancel;
    case BoxButtons::Ok:
        break;
    }
    return QMessageBox::Ok;
}

BoxAnswer answerOf(int button) {
    switch (button) {
    case QMessageBox::Yes:
        return BoxAnswer::Yes;
    case QMessageBox::No:
        return BoxAnswer::No;
    case QMessageBox::Cancel:
        return BoxAnswer::Cancel;
    // The button sets built above offer only Ok besides the buttons already handled.
    default:
        return BoxAnswer::Ok;
    }
}

} // namespace

BoxAnswer ScreenMessageBoxes::show(const BoxRequest& request) {
    QMessageBox box(qtIcon(request.icon), request.title, request.message, qtButtons(request.buttons));
    // No owner window: the box blocks every window of the program, like a task-modal box.
    box.setWindowModality(Qt::ApplicationModal);
    // The flag has to be set before exec shows the box, because changing window flags hides a
    // widget that is already visible.
    if (request.modality == BoxModality::System) {
        box.setWindowFlag(Qt::WindowStaysOnTopHint);
    }
    return answerOf(box.exec());
}

BoxAnswer showBoxFromAnyThread(MessageBoxes& boxes, QObject* context, const BoxRequest& request) {
    BoxAnswer answer = BoxAnswer::Ok;
    // Capturing locals by reference works here because the call returns only after the box has
    // been answered.
    runOnGuiAndWait(context, [&] { answer = boxes.show(request); });
    return answer;
}

} // namespace qiwu::gui
