// The main window's parts as the program has them: the branding record, the catalogue, the window
// chrome and tray, and the bootstrap window.
#pragma once

#include "common/gui/MessageBoxes.h"
#include "common/state/Settings.h"
#include "common/state/StateStore.h"
#include "platform/branding/BrandingRecord.h"
#include "platform/shell/ShellParts.h"

#include <functional>
#include <memory>
#include <string_view>

namespace qiwu::platform {

class TrayController;

class ConnectedParts final : public ShellParts {
public:
    // The process-wide objects it works on: catalogueKeys, the state store and the branding record.
    struct Globals {
        text::TextList& catalogueKeys;
        state::StateStore& store;
        BrandingRecord& branding;
    };
    // globals, settings and boxes must outlive these parts and any bootstrap window they show.
    // startProgram starts the updater from the bootstrap; os::startProgram when empty.
    ConnectedParts(Globals globals, const state::Settings& settings, gui::MessageBoxes& boxes,
                   std::function<bool(std::string_view)> startProgram = {});
    ~ConnectedParts() override;
    ConnectedParts(const ConnectedParts&) = delete;
    ConnectedParts& operator=(const ConnectedParts&) = delete;

    bool loadBranding() override;
    text::Text brandedTitle(std::string_view designTitle) override;
    text::Text paymentUrl() override;
    text::Text supportContact() override;
    text::Text advertUrl() override;
    void configureCatalogueList(QListWidget& list) override;
    void fillCatalogue(QListWidget& list) override;
    std::optional<text::Text> catalogueKey(int row) override;
    void attachTray(QWidget& window) override;
    void addTrayIcon() override;
    void removeTrayIcon() override;
    void hideToTray(QWidget& window) override;
    bool isLiveWindow(os::WindowHandle window, os::ThisProcess thisProcess) override;
    void restoreWindow(os::WindowHandle window, int first, int second) override;
    void roundWindow(QWidget& window, int cornerSize) override;
    void showBootstrap() override;

    // True once the bootstrap has asked the program to end. The request may come while a message box
    // of the start-up runs its own event loop, which the request ends instead of the program's; the
    // start routine then must not enter the message loop at all.
    bool endRequested() const { return m_endRequested; }

private:
    Globals m_globals;
    const state::Settings& m_settings;
    gui::MessageBoxes& m_boxes;
    std::function<bool(std::string_view)> m_startProgram;
    std::unique_ptr<TrayController> m_tray;
    bool m_endRequested = false;
};

} // namespace qiwu::platform
