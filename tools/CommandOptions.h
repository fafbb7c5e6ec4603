// The command lines of the maker's tools: options as "--name value" or "--name=value", flags, "-h" or
// "--help", and operands; "--" ends the options, so that an operand may start with "-".
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qiwu::tools {

// A command line taken apart, or the reason it could not be (a sentence for the user).
struct CommandLine {
    bool help = false;
    // The flags and the options with a value, in the order given, as (name, value); a flag's value is
    // empty. An option given twice stands twice, so the caller's last assignment wins.
    std::vector<std::pair<std::string, std::string>> options;
    std::vector<std::string> operands;
    std::string error;

    bool ok() const { return error.empty(); }
};

// Takes the arguments (without the program name) apart. A flag is known only in its exact form, so
// "--flag=x" is an unknown option; a lone "-" is an operand. An unknown name is reported before a
// missing value, so that a misspelt option at the end is named as such.
CommandLine parseCommandLine(const std::vector<std::string>& arguments,
                             std::span<const std::string_view> flags,
                             std::span<const std::string_view> valueOptions);

} // namespace qiwu::tools
