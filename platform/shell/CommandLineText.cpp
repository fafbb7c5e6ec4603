/*
 * Turns the process's argument vector into one GBK command line, splits that line again and keeps
 * what follows the program path, which is the text the updater-start test compares.
 */
#include "platform/shell/CommandLineText.h"

#include "common/os/Encoding.h"
#include "common/protocol/InstallLayout.h"
#include "common/text/CommandLine.h"

#include <algorithm>

namespace qiwu::platform {

namespace {

bool needsQuotes(std::string_view argument) {
    if (argument.find('"') != std::string_view::npos) {
        return false;
    }
    // Without the cast, GBK bytes above 127 would be negative where char is signed and would pass
    // for blanks.
    return argument.empty() || std::any_of(argument.begin(), argument.end(),
                                           [](char c) { return static_cast<unsigned char>(c) <= 32; });
}

} // namespace

text::Text commandLineOf(const std::vector<std::string>& nativeArguments) {
    text::Text commandLine;
    for (std::size_t i = 0; i < nativeArguments.size(); ++i) {
        const text::Text argument = os::utf8ToGbk(nativeArguments[i]).value_or("?");
        if (i > 0) {
            commandLine += ' ';
        }
        if (needsQuotes(argument)) {
            commandLine += '"' + argument + '"';
        } else {
            commandLine += argument;
        }
    }
    return commandLine;
}

text::Text argumentsText(std::string_view commandLine) {
    const text::TextList arguments = text::splitCommandLine(commandLine);
    text::Text result;
    // Element 0 is the program path; when it stands alone the loop does not run and the result
    // stays empty.
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        result += ' ' + arguments[i];
    }
    return result;
}

text::Text commandLineText(int argc, const char* const* argv) {
    return argumentsText(commandLineOf(std::vector<std::string>(argv, argv + argc)));
}

bool isUpdaterStart(std::string_view argumentsText) {
    // A further argument makes this false: " -ryx x" trims to "-ryx x", which is not equal.
    return text::trim(argumentsText) == protocol::handOverArgument;
}

} // namespace qiwu::platform
