// The pages of the main window's page container that the launcher's pieces switch between; the
// container draws no tab headers, so only the program turns its pages.
#pragma once

namespace qiwu::platform::mainWindowPage {

inline constexpr int onlineCatalogue = 2;
inline constexpr int installedApps = 3;
inline constexpr int loadingNotice = 4;

} // namespace qiwu::platform::mainWindowPage
