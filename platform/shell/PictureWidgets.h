// The window design's small control kinds that Qt has no class for: picture buttons, picture boxes and
// hyperlink labels.
#pragma once

#include <QAbstractButton>
#include <QLabel>
#include <QPixmap>
#include <QUrl>

namespace qiwu::platform {

// The launcher's picture ":/shell/<name>" for the screen's density: on a screen scaled by two or more
// its "@2x" drawing, so the fixed design stays sharp when Qt scales it with the desktop.
QPixmap shellPicture(const QString& name);

// A button that is only its picture, drawn to its size; darker while pressed, lighter under the mouse.
class PictureButton final : public QAbstractButton {
    Q_OBJECT
public:
    PictureButton(const QPixmap& picture, QWidget* parent);

    const QPixmap& picture() const { return m_picture; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QPixmap m_picture;
    bool m_hovered = false;
};

// A picture, or only a frame for other controls. Mouse presses go on to the parent, so the window can
// be dragged by it.
class PictureBox final : public QLabel {
    Q_OBJECT
public:
    explicit PictureBox(QWidget* parent, const QPixmap& picture = {});
};

// Underlined link text. A left button press reports pressed() and, when the label has a web address,
// opens it in the user's default browser.
class HyperlinkLabel final : public QLabel {
    Q_OBJECT
public:
    HyperlinkLabel(const QString& text, QWidget* parent);

    QUrl address() const { return m_address; }
    void setAddress(const QUrl& address) { m_address = address; }

signals:
    void pressed();

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    QUrl m_address;
};

} // namespace qiwu::platform
