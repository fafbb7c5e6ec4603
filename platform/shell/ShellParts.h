// What the main window asks of the other pieces of the launcher (branding, catalogue, chrome and
// tray, bootstrap), in one interface, so that the window's start-up can be driven by a test with parts
// of its own and the program connects the real ones (ConnectedParts).
#pragma once

#include "common/os/NativeWindows.h"
#include "common/os/WindowOwner.h"
#include "common/text/TextOps.h"

#include <optional>

class QListWidget;
class QWidget;

namespace qiwu::platform {

class ShellParts {
public:
    virtual ~ShellParts() = default;

    // Fills the process's branding record from the branding file; true when it is usable.
    virtual bool loadBranding() = 0;
    // The title label's text for the loaded branding around the label's design text.
    virtual text::Text brandedTitle(std::string_view designTitle) = 0;
    virtual text::Text paymentUrl() = 0;
    // The support contact the purchase window's caption names.
    virtual text::Text supportContact() = 0;
    virtual text::Text advertUrl() = 0;

    // The list view's look, once, when the window is made.
    virtual void configureCatalogueList(QListWidget& list) = 0;
    // Rebuilds the list view's items and catalogueKeys from the installed applications.
    virtual void fillCatalogue(QListWidget& list) = 0;
    // The application key of the list view's row, from catalogueKeys; none outside it.
    virtual std::optional<text::Text> catalogueKey(int row) = 0;

    // Gives the window its tray piece, once, as the window is made: the hidden tray menu (a child of
    // the window) and the handling of the notification-area icon's events.
    virtual void attachTray(QWidget& window) = 0;
    // Shows the notification-area icon with the window's icon and its tip; at most one.
    virtual void addTrayIcon() = 0;
    virtual void removeTrayIcon() = 0;
    // Makes the window invisible; the process and its tray icon stay.
    virtual void hideToTray(QWidget& window) = 0;

    // True when the window exists and belongs to a program of the install folder: a registered id that
    // the X server has since handed to an unrelated client is not live. Whether a window of this very
    // process counts depends on the question: it is never another copy of the launcher, but it is the
    // launcher's own window that a request for "pt" brings to the front.
    virtual bool isLiveWindow(os::WindowHandle window, os::ThisProcess thisProcess) = 0;
    // Shows, restores and brings to the front the window of any process.
    virtual void restoreWindow(os::WindowHandle window, int first, int second) = 0;
    // Gives the window its rounded outline from its present size.
    virtual void roundWindow(QWidget& window, int cornerSize) = 0;

    // Shows the window that fetches the missing updater; it ends the process when it is done.
    virtual void showBootstrap() = 0;
};

} // namespace qiwu::platform
