/*
 * Turns resource pictures into pixmaps and gives three small controls their look and mouse
 * handling. The button keeps a hover flag that its paint code reads to choose a tint. The link
 * label consumes left presses itself and leaves other mouse buttons to the base class.
 */
#include "platform/shell/PictureWidgets.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QIcon>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>

namespace qiwu::platform {

QPixmap shellPicture(const QString& name) {
    // The base file's size is the logical size: a 100 by 40 picture with a doubled sibling gives
    // 200 by 80 pixels at ratio 2.
    const QString path = QStringLiteral(":/shell/") + name;
    // An icon made from a file takes its "@2x" sibling along; a plain pixmap would not.
    return QIcon(path).pixmap(QImageReader(path).size(), qGuiApp->devicePixelRatio());
}

PictureButton::PictureButton(const QPixmap& picture, QWidget* parent)
    : QAbstractButton(parent), m_picture(picture) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
}

void PictureButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(rect(), m_picture);
    // Pressed is tested first because the pointer is normally over the button then too.
    if (isDown()) {
        painter.fillRect(rect(), QColor(0, 0, 0, 40));
    } else if (m_hovered) {
        painter.fillRect(rect(), QColor(255, 255, 255, 40));
    }
}

void PictureButton::enterEvent(QEnterEvent* event) {
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void PictureButton::leaveEvent(QEvent* event) {
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

PictureBox::PictureBox(QWidget* parent, const QPixmap& picture) : QLabel(parent) {
    if (!picture.isNull()) {
        setPixmap(picture);
        setScaledContents(true);
    }
}

HyperlinkLabel::HyperlinkLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setCursor(Qt::PointingHandCursor);
    QFont underlined = font();
    underlined.setUnderline(true);
    setFont(underlined);
}

void HyperlinkLabel::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QLabel::mousePressEvent(event);
        return;
    }
    event->accept();
    // Emitted before the address is read, so a directly connected slot can still change what
    // opens.
    emit pressed();
    if (!m_address.isEmpty()) {
        QDesktopServices::openUrl(m_address);
    }
}

} // namespace qiwu::platform
