// What both programs do with their command line and their surroundings before anything else: answer
// "--version" and "--help", and end with one line when there is no display to show a window on.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qiwu::os {

struct ProgramDescription {
    std::string_view name;    // the program's name, as the first word of its answers
    std::string_view summary; // one line on what it does
    std::string_view usage;   // the arguments it takes besides the two options, and what they do
};

// The answer to "--version" or "--help" as the only argument (UTF-8, lines ending in a line feed);
// nothing for any other command line.
std::optional<std::string> optionAnswer(int argc, char** argv, const ProgramDescription& program);

// Gives the answer of optionAnswer on standard output (on Windows, in a message box when the program
// has no console to write to), or with no display says so in one line on standard error. The exit
// code when the program must end here (0 after an answer, 1 without a display); empty when it goes on.
// Any other argument is left to the program.
std::optional<int> answerBeforeStart(int argc, char** argv, const ProgramDescription& program);

} // namespace qiwu::os
