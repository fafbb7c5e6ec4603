// Names of the install folder that the launcher, the updater and the tools agree on.
#pragma once

#include <string_view>

namespace qiwu::protocol {

// The folder under the install folder that holds one folder per installed application.
inline constexpr std::string_view applicationsFolderName = "app";
// The updater's program file, beside the launcher.
inline constexpr std::string_view updaterFileName = "up.ryx";
// The launcher's program file as it ships. The user may rename it; its present name is known only to
// the running launcher and to the state file.
inline constexpr std::string_view launcherFileName = "platform";

} // namespace qiwu::protocol
