// qiwu-branding: writes the launcher's branding file from six texts. See --help.
#include "tools/BrandingCommand.h"

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    return qiwu::tools::runBrandingTool(arguments, std::cout, std::cerr);
}
