// Where a program's installation lies, the one source of the release keys. The programs run either
// from the installation itself (the package's folder, a build, demo or test folder) or as a user's own
// copy, which the starter makes in $XDG_DATA_HOME/qiwu-platform and the updater keeps current. That
// copy and everything beside it are the user's to change; so a copy's installation is the folder
// compiled in from the install prefix, never anything the copy's folder says. The copy is known by its
// folder, named as the starter names it; started under another XDG_DATA_HOME than it was made under, it
// counts as an installation of its own, as any folder the user copies the programs to does.
#pragma once

#include "common/text/TextOps.h"

#include <string>

namespace qiwu::state {

// The folder of a user's own copy, as the starter names it: $XDG_DATA_HOME/qiwu-platform, else
// $HOME/.local/share/qiwu-platform; empty when neither variable is set. Native form.
std::string userCopyFolder();

// The installation of a program that runs from programFolder: installedFolder (compiled in) when the
// program is the user's own copy, else its own folder. Native forms; folders are compared as the
// system resolves them, links and all.
std::string installationFolderOf(const std::string& programFolder, const std::string& userCopyFolder,
                                 const std::string& installedFolder);

// "qiwu.ini" of the running program's installation, in the programs' (Windows) form; empty when that
// folder cannot be named.
text::Text installationSettingsFilePath();

} // namespace qiwu::state
