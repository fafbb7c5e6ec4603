// What both programs do with their command line and their surroundings before anything else: answer
// "--version" and "--help", and end with one line when there is no display to show a window on.
#pragma once

#include <optional>
#include <string_view>

namespace qiwu::gui {

struct ProgramDescription {
    std::string_view name;    // the program's name, as the first word of its answers
    std::string_view summary; // one line on what it does
    std::string_view usage;   // the arguments it takes besides the two options, and what they do
};

// "--version" or "--help" as the only argument prints the answer on standard output; no display prints
// one line on standard error. The exit code when the program must end here (0 after an answer, 1
// without a display); empty when it goes on. Any other argument is left to the program.
std::optional<int> answerBeforeStart(int argc, char** argv, const ProgramDescription& program);

} // namespace qiwu::gui
