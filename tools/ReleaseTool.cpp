// qiwu-release: writes a unit's update manifest from the folder that is published. See --help.
#include "tools/ReleaseCommand.h"

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    return qiwu::tools::runReleaseTool(arguments, std::cout, std::cerr);
}
