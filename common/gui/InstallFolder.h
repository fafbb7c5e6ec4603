// The first step of both programs: entering the install folder, the folder every path they build
// starts from.
#pragma once

namespace qiwu::gui {

// Makes the program's own folder the current folder; true when the program can work there. A folder
// that cannot be entered, or whose path has no GBK form, cannot be named by the programs' paths: they
// would read and write from the root of the file system instead. Then a box tells the user so, on an
// application object made for it alone, and the program must end at once with exit code 1.
bool enterInstallFolder(int& argc, char** argv);

} // namespace qiwu::gui
