// The pages of the main window's page container, in their order there, that the launcher's pieces
// switch between; the container draws no tab headers, so only the program turns its pages.
#pragma once

namespace qiwu::platform {

enum class MainWindowPage {
    SmallBrowser = 0,
    Empty = 1,
    OnlineCatalogue = 2,
    InstalledApps = 3,
    LoadingNotice = 4
};

// The page's index in the container.
constexpr int pageIndex(MainWindowPage page) {
    return static_cast<int>(page);
}

} // namespace qiwu::platform
