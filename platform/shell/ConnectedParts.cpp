/*
 * Serves the shell's requests by forwarding them to the namespace's free functions, passing in the
 * shared globals, which are held by reference. The tray controller is the one part made and owned
 * here: until attachTray has run, adding or removing the icon does nothing. Showing the bootstrap
 * hands out a callback that records the end request and stops the event loop.
 */
#include "platform/shell/ConnectedParts.h"

#include "platform/bootstrap/BootstrapWindow.h"
#include "platform/catalogue/CatalogueView.h"
#include "platform/chrome/TrayController.h"
#include "platform/chrome/WindowChrome.h"

#include <QCoreApplication>

namespace qiwu::platform {

ConnectedParts::ConnectedParts(Globals globals, const state::Settings& settings, gui::MessageBoxes& boxes,
                               std::function<bool(std::string_view)> startProgram)
    : m_globals(globals), m_settings(settings), m_boxes(boxes), m_startProgram(std::move(startProgram)) {}

// Defined here because destroying m_tray needs the complete TrayController, which the header only
// declares.
ConnectedParts::~ConnectedParts() = default;

bool ConnectedParts::loadBranding() {
    // The qualifier is needed: a bare loadBranding would find this member, which takes no
    // arguments.
    return platform::loadBranding(m_globals.branding, m_settings);
}

text::Text ConnectedParts::brandedTitle(std::string_view designTitle) {
    return platform::brandedTitle(m_globals.branding, designTitle);
}

text::Text ConnectedParts::paymentUrl() {
    return m_globals.branding.paymentUrl;
}

text::Text ConnectedParts::supportContact() {
    return m_globals.branding.supportContact;
}

text::Text ConnectedParts::advertUrl() {
    return m_globals.branding.advertUrl;
}

void ConnectedParts::configureCatalogueList(QListWidget& list) {
    platform::configureCatalogueList(list);
}

void ConnectedParts::fillCatalogue(QListWidget& list) {
    platform::fillCatalogue(list, m_globals.catalogueKeys);
}

std::optional<text::Text> ConnectedParts::catalogueKey(int row) {
    const text::TextList& keys = m_globals.catalogueKeys;
    // The sign is tested before the cast, which would turn -1 into a huge index. With three keys,
    // rows 0 to 2 pass and 3 gives nothing.
    if (row < 0 || static_cast<std::size_t>(row) >= keys.size())
        return std::nullopt;
    return keys[static_cast<std::size_t>(row)];
}

void ConnectedParts::attachTray(QWidget& window) {
    // The first window keeps the tray; a later call, even with another window, changes nothing.
    if (!m_tray)
        m_tray = std::make_unique<TrayController>(window, m_globals.store, m_boxes);
}

void ConnectedParts::addTrayIcon() {
    if (m_tray)
        m_tray->addIcon();
}

void ConnectedParts::removeTrayIcon() {
    if (m_tray)
        m_tray->removeIcon();
}

void ConnectedParts::hideToTray(QWidget& window) {
    platform::hideToTray(window);
}

bool ConnectedParts::isLiveWindow(os::WindowHandle window, os::ThisProcess thisProcess) {
    return isWindowOfInstall(window, m_globals.store, thisProcess);
}

void ConnectedParts::restoreWindow(os::WindowHandle window, int first, int second) {
    platform::restoreWindow(window, first, second);
}

void ConnectedParts::roundWindow(QWidget& window, int cornerSize) {
    platform::roundWindow(window, cornerSize);
}

void ConnectedParts::showBootstrap() {
    BootstrapCollaborators collaborators;
    // Copied rather than moved, so a second call still has the function to pass on.
    collaborators.startProgram = m_startProgram;
    // The callback holds a bare this, so these parts must still exist when it runs.
    collaborators.endProgram = [this] {
        m_endRequested = true;
        QCoreApplication::exit(0);
    };
    // It owns itself: shown at once, deleted when closed.
    new BootstrapWindow(m_settings, m_boxes, std::move(collaborators));
}

} // namespace qiwu::platform
