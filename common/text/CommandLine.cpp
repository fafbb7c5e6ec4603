/*
 * Cuts a command line into arguments in one pass over its bytes, and builds one by quoting the
 * program path so that blanks in it do not split it.
 */
#include "common/text/CommandLine.h"

#include <utility>

namespace qiwu::text {

namespace {

// Without the cast, bytes from 0x80 up would be negative where char is signed and count as
// separators.
bool separates(char byte) {
    return static_cast<unsigned char>(byte) <= 32;
}

} // namespace

TextList splitCommandLine(std::string_view commandLine) {
    TextList arguments;
    std::size_t i = 0;
    while (i < commandLine.size()) {
        if (separates(commandLine[i])) {
            ++i;
            continue;
        }
        Text argument;
        if (commandLine[i] == '"') {
            ++i;
            // An empty pair of quotes skips this loop and still yields an argument, an empty one.
            while (i < commandLine.size() && commandLine[i] != '"') {
                const std::size_t length = characterLength(commandLine, i);
                argument.append(commandLine.substr(i, length));
                i += length;
            }
            ++i; // the closing quote, or past the end when it is missing
        } else {
            // A quote ends the run without a blank: a"b c"d gives a, b c and d.
            while (i < commandLine.size() && !separates(commandLine[i]) && commandLine[i] != '"') {
                const std::size_t length = characterLength(commandLine, i);
                argument.append(commandLine.substr(i, length));
                i += length;
            }
        }
        arguments.push_back(std::move(argument));
    }
    return arguments;
}

Text composeCommandLine(std::string_view programPath, std::string_view arguments) {
    Text commandLine;
    commandLine.reserve(programPath.size() + arguments.size() + 3);
    commandLine.append("\"").append(programPath).append("\"");
    if (!arguments.empty()) {
        commandLine.append(" ").append(arguments);
    }
    return commandLine;
}

} // namespace qiwu::text
