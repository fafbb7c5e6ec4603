/*
 * Splits the arguments in one pass from left to right, stopping at the first error. It knows no
 * option names except help and "--"; the caller's two lists decide the rest.
 */
#include "tools/CommandOptions.h"

#include <algorithm>

namespace qiwu::tools {
namespace {

bool isOneOf(std::string_view name, std::span<const std::string_view> names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The result carries only the error, without the options read so far. The text must not be empty,
// because ok() tests just that.
CommandLine failed(std::string error) {
    CommandLine line;
    line.error = std::move(error);
    return line;
}

} // namespace

CommandLine parseCommandLine(const std::vector<std::string>& arguments,
                             std::span<const std::string_view> flags,
                             std::span<const std::string_view> valueOptions) {
    CommandLine line;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // The size test covers "" and "-" and must precede the look at argument[0]. After "--",
        // even a second "--" is an operand.
        if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
            line.operands.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        if (argument == "-h" || argument == "--help") {
            line.help = true;
            continue;
        }
        if (isOneOf(argument, flags)) {
            line.options.emplace_back(argument, std::string());
            continue;
        }
        // Without "=", find gives npos and substr keeps the whole argument. Only the first "="
        // splits: "--marker=a=b" has the value "a=b".
        const std::size_t equals = argument.find('=');
        std::string name = argument.substr(0, equals);
        if (!isOneOf(name, valueOptions)) {
            return failed("unknown option " + name);
        }
        std::string value;
        if (equals != std::string::npos) {
            value = argument.substr(equals + 1);
        } else if (i + 1 < arguments.size()) {
            // The next argument is taken whatever it looks like, even "--" or "-h", and the
            // increment keeps the loop from reading it again.
            value = arguments[++i];
        } else {
            return failed(name + " needs a value");
        }
        line.options.emplace_back(std::move(name), std::move(value));
    }
    return line;
}

} // namespace qiwu::tools
