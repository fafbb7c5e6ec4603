// The start of every demo application: what the launcher relies on, in one place.
#pragma once

#include <QWidget>

#include <memory>
#include <string_view>

namespace qiwu::demo {

// Makes the program's folder the current folder, shows the window made by makeWindow with the icon
// KEY.gif beside the program, registers the window's handle under key in section "jb" of the
// launcher's state file (two folders up, as an installed application finds it) and runs the event loop.
// Closing the window, also on the launcher's close request, ends the program with exit code 0.
int runDemoApp(int argc, char** argv, std::string_view key, std::unique_ptr<QWidget> (*makeWindow)());

} // namespace qiwu::demo
