/*
 * Builds the text for the two informational options without printing it, which leaves the choice
 * of output to answerBeforeStart.
 */
#include "common/os/ProgramOptions.h"

#include "ProgramVersion.h"

namespace qiwu::os {

std::optional<std::string> optionAnswer(int argc, char** argv, const ProgramDescription& program) {
    // argv[1] is read only when argc is 2; otherwise option stays empty, matches neither name and
    // the result is nullopt.
    const std::string_view option = argc == 2 ? std::string_view(argv[1]) : std::string_view();
    if (option == "--version") {
        return std::string(program.name) + ' ' + std::string(compiled::programVersion) + '\n';
    }
    if (option == "--help") {
        return "Usage: " + std::string(program.name) + " [--version | --help]\n" +
               std::string(program.summary) + "\n\n" + std::string(program.usage) + "\n" +
               "  --version  print the version and end\n"
               "  --help     print this help and end\n";
    }
    return std::nullopt;
}

} // namespace qiwu::os
