// Starting an installed application, or adding one offered on the maker's pages: a running copy is
// brought to the front, otherwise the application becomes the run target and the updater fetches,
// updates and starts it.
#pragma once

#include "common/os/NativeWindows.h"
#include "common/state/StateStore.h"
#include "common/text/TextOps.h"
#include "platform/MainWindowPages.h"

#include <functional>
#include <string_view>

class QStackedWidget;
class QWidget;

namespace qiwu::platform {

// What a start request works with; every reference must outlive the call.
struct RequestStartServices {
    state::StateStore& store;
    QWidget& cataloguePane;
    QStackedWidget& pages;
    std::function<bool(os::WindowHandle)> isLiveWindow;
    std::function<void(os::WindowHandle)> restoreWindow;
    // Starts a program from a command line without waiting for it; false when it could not start.
    std::function<bool(std::string_view)> startProgram;
};

// Shows the loading page; a live window registered under key is restored and brought to the front
// and the loading page stays. Otherwise key becomes the run target, the updater "up.ryx" of the
// current folder is started with "-ryx" (a start failure passes silently), waiting events run, and the
// installed applications are shown. A key that is no application key (protocol::isApplicationKey)
// restores, writes and starts nothing and ends on the installed applications like a failed start.
void requestStart(const text::Text& key, const RequestStartServices& services);

} // namespace qiwu::platform
