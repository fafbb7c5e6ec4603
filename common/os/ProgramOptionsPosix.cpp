/*
 * Answers the options before looking for a display, so that --version and --help also work where
 * no window can be shown.
 */
#include "common/os/ProgramOptions.h"

#include "common/os/StartEnvironment.h"

#include <iostream>

namespace qiwu::os {

std::optional<int> answerBeforeStart(int argc, char** argv, const ProgramDescription& program) {
    if (const std::optional<std::string> answer = optionAnswer(argc, argv, program)) {
        std::cout << *answer;
        return 0;
    }
    // Also reached with both options together: argc is then 3, so optionAnswer gives nothing.
    if (!displayAvailable()) {
        std::cerr << program.name
                  << ": no display to show a window on (DISPLAY is not set or cannot be opened)\n";
        return 1;
    }
    return std::nullopt;
}

} // namespace qiwu::os
