#include "platform/chrome/WindowChrome.h"

#include <QColor>
#include <QPaintEvent>
#include <QPainter>
#include <QSize>
#include <QSystemTrayIcon>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace qiwu::platform {

namespace {

// The pixels cut from each end of a row of the rounded region. Rows are measured from the nearer
// horizontal edge; a pixel stays when its centre lies inside the corner ellipse.
int rowInset(int rowFromEdge, double radiusX, double radiusY) {
    const double dy = radiusY - (rowFromEdge + 0.5);
    if (dy <= 0)
        return 0;
    const double edge = radiusX - radiusX * std::sqrt(std::max(0.0, 1.0 - (dy / radiusY) * (dy / radiusY)));
    return std::max(0, static_cast<int>(std::ceil(edge - 0.5)));
}

bool isSquared(std::string_view squareCorners, std::size_t corner) {
    return corner < squareCorners.size() && squareCorners[corner] == 1;
}

// Paints the edge of a region, once made, above the window's children and without taking input, so
// the frame stays when the window repaints.
class RegionFrame final : public QWidget {
public:
    RegionFrame(QWidget& window, const QRegion& frame, const QColor& colour)
        : QWidget(&window), m_frame(frame), m_colour(colour) {
        setObjectName(QStringLiteral("regionFrame"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setGeometry(window.rect());
        raise();
        show();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        for (const QRect& rect : m_frame)
            painter.fillRect(rect, m_colour);
    }

private:
    QRegion m_frame;
    QColor m_colour;
};

// The strokes along the region's edge: what is left of the region once it has shrunk by the stroke
// widths from every side.
QRegion frameOf(const QRegion& region, int strokeWidth, int strokeHeight) {
    const QRegion inner = region & region.translated(strokeWidth, 0) & region.translated(-strokeWidth, 0) &
                          region.translated(0, strokeHeight) & region.translated(0, -strokeHeight);
    return region - inner;
}

} // namespace

bool isLiveWindow(os::WindowHandle window) {
    return os::isLiveWindow(window);
}

bool isWindowOfInstall(os::WindowHandle window, state::StateStore& store, os::ThisProcess thisProcess) {
    return os::isWindowOfFolder(window, text::parentFolder(store.filePath()), thisProcess);
}

void restoreWindow(os::WindowHandle window, std::int32_t first, std::int32_t second,
                   const WindowSteps& steps) {
    if (!steps.isLive(window))
        return;
    // The results are not looked at: the window may go at any moment, and the window manager decides
    // in its own time whether it complies.
    steps.showNormal(window);
    steps.deiconify(window);
    steps.activate(window);
    steps.restore(window);
    if (first != 0 || second == 0)
        steps.raise(window);
}

QRegion roundedRegion(const QSize& size, int cornerSize, std::string_view squareCorners) {
    const int width = size.width();
    const int height = size.height();
    if (width <= 0 || height <= 0)
        return {};
    const int ellipse = std::min({cornerSize, width, height});
    QRegion region;
    if (ellipse < 2) {
        region = QRegion(0, 0, width, height);
    } else {
        const double radius = ellipse / 2.0;
        // Rows with the same inset form one rectangle: the top band, the middle, the bottom band.
        int rowStart = 0;
        int rowInsetNow = rowInset(0, radius, radius);
        for (int y = 1; y <= height; ++y) {
            const int inset = y < height ? rowInset(std::min(y, height - 1 - y), radius, radius) : -1;
            if (inset != rowInsetNow) {
                region += QRect(rowInsetNow, rowStart, width - 2 * rowInsetNow, y - rowStart);
                rowStart = y;
                rowInsetNow = inset;
            }
        }
    }
    if (cornerSize > 0) {
        const QRect corners[] = {
            QRect(0, 0, cornerSize, cornerSize),
            QRect(width - cornerSize, 0, cornerSize, cornerSize),
            QRect(0, height - cornerSize, cornerSize, cornerSize),
            QRect(width - cornerSize, height - cornerSize, cornerSize, cornerSize),
        };
        for (std::size_t corner = 0; corner < std::size(corners); ++corner) {
            if (isSquared(squareCorners, corner))
                region += corners[corner].intersected(QRect(0, 0, width, height));
        }
    }
    return region;
}

void roundWindow(QWidget& window, int cornerSize, std::string_view squareCorners, std::string_view frame) {
    const QRegion region = roundedRegion(window.size(), cornerSize, squareCorners);
    if (frame.size() >= 5) {
        const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(frame[i]); };
        new RegionFrame(window, frameOf(region, byte(0), byte(1)), QColor(byte(2), byte(3), byte(4)));
    }
    window.setMask(region);
}

void hideToTray(QWidget& window) {
    if (QSystemTrayIcon::isSystemTrayAvailable())
        window.hide();
    else
        window.showMinimized();
}

} // namespace qiwu::platform
