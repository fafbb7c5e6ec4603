#include "platform/desktop/DesktopWindows.h"

#include "platform/desktop/LauncherLog.h"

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
    if (dy <= 0) {
        return 0;
    }
    const double edge = radiusX - radiusX * std::sqrt(std::max(0.0, 1.0 - (dy / radiusY) * (dy / radiusY)));
    return std::max(0, static_cast<int>(std::ceil(edge - 0.5)));
}

} // namespace

bool isWindowOfInstall(os::WindowHandle window, state::StateStore& store, os::ThisProcess thisProcess) {
    const text::Text folder = text::parentFolder(store.filePath());
    if (os::isWindowOfFolder(window, folder, thisProcess)) {
        return true;
    }
    // A live window of some other program under an id of the state file: worth a line, since the
    // user may wonder why a click brought nothing to the front.
    if (window != 0 && os::isLiveWindow(window) &&
        !os::isWindowOfFolder(window, folder, os::ThisProcess::Counts)) {
        logLauncherEvent("window " + std::to_string(window), "refused, not a window of this install");
    }
    return false;
}

void closeRegisteredWindow(state::StateStore& store, std::string_view key) {
    const os::WindowHandle window = store.getHandle(key);
    // The id may by now belong to an unrelated program, an editor with unsaved work, say: only a
    // window of another program of the install folder, the state file's own, is asked to close. This
    // process ends by its own way out, so none of its windows is asked.
    if (isWindowOfInstall(window, store, os::ThisProcess::DoesNotCount)) {
        os::postClose(window);
    }
}

void restoreWindow(os::WindowHandle window) {
    if (!os::isLiveWindow(window)) {
        return;
    }
    // The results are not looked at: the window may go at any moment, and the window manager decides
    // in its own time whether it complies.
    os::showNormal(window);
    os::deiconify(window);
    os::activate(window);
    os::restore(window);
    os::raise(window);
}

QRegion roundedRegion(const QSize& size, int cornerSize) {
    const int width = size.width();
    const int height = size.height();
    if (width <= 0 || height <= 0) {
        return {};
    }
    const int ellipse = std::min({cornerSize, width, height});
    if (ellipse < 2) {
        return QRegion(0, 0, width, height);
    }
    const double radius = ellipse / 2.0;
    // Rows with the same inset form one rectangle: the top band, the middle, the bottom band.
    QRegion region;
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
    return region;
}

void roundWindow(QWidget& window, int cornerSize) {
    window.setMask(roundedRegion(window.size(), cornerSize));
}

void hideToTray(QWidget& window) {
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        window.hide();
    } else {
        window.showMinimized();
    }
}

} // namespace qiwu::platform
