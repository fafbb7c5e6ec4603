/*
 * Compares a lone argument with the two options and prints the answer to standard output, then
 * checks for a display. The order matters: both options work on a machine without one.
 */
#include "common/gui/ProgramOptions.h"

#include "ProgramVersion.h"
#include "common/os/StartEnvironment.h"

#include <iostream>

namespace qiwu::gui {

std::optional<int> answerBeforeStart(int argc, char** argv, const ProgramDescription& program) {
    // With no argument or several, the option stays empty and matches neither name, so "--help"
    // followed by another word is not answered here.
    const std::string_view option = argc == 2 ? std::string_view(argv[1]) : std::string_view();
    if (option == "--version") {
        std::cout << program.name << ' ' << compiled::programVersion << '\n';
        return 0;
    }
    if (option == "--help") {
        std::cout << "Usage: " << program.name << " [--version | --help]\n"
                  << program.summary << "\n\n"
                  << program.usage << "\n"
                  << "  --version  print the version and end\n"
                  << "  --help     print this help and end\n";
        return 0;
    }
    if (!os::displayAvailable()) {
        std::cerr << program.name
                  << ": no display to show a window on (DISPLAY is not set or cannot be opened)\n";
        return 1;
    }
    return std::nullopt;
}

} // namespace qiwu::gui
