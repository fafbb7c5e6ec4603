// The first step of both programs: entering the install folder, the folder every path they build
// starts from.
#pragma once

#include <optional>
#include <string_view>

namespace qiwu::os {

// What the user is told when the program cannot work in its folder (UTF-8).
struct FolderRefusal {
    std::string_view title;
    std::string_view message;
};

// Makes the program's own folder the current folder. A folder that cannot be entered, or whose path
// has no GBK form, cannot be named by the programs' paths: they would read and write from the root of
// the file system instead. Then the refusal to show in a box, after which the program must end at once
// with exit code 1; nothing when the program can work there.
std::optional<FolderRefusal> enterInstallFolder();

} // namespace qiwu::os
