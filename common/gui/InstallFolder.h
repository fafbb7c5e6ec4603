// The first step of both programs on a desktop with Qt: entering the install folder.
#pragma once

namespace qiwu::gui {

// Makes the program's own folder the current folder as os::enterInstallFolder does; true when the
// program can work there. Otherwise a box tells the user why, on an application object made for it
// alone, and the program must end at once with exit code 1.
bool enterInstallFolder(int& argc, char** argv);

} // namespace qiwu::gui
