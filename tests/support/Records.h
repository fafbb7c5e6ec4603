// The file the recording test programs (record_args, record_unit) append their lines to. A program
// writes its line in pieces, so a line counts only once it has ended: a reader that came in between
// would take half a record for the whole.
#pragma once

#include "tests/support/TempFolder.h"
#include "tests/support/WaitFor.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace qiwu::test {

// The lines that have ended so far, without their ends; none for a missing file.
inline std::vector<std::string> endedRecords(const std::filesystem::path& file) {
    const std::string text = readNative(file);
    std::vector<std::string> lines;
    for (std::size_t at = 0, end = 0; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
        lines.push_back(text.substr(at, end - at));
    }
    return lines;
}

// The file's text once it holds at least one line and ends with a whole one; what is there (maybe
// nothing) when that does not come within timeout.
inline std::string recordedText(const std::filesystem::path& file, std::chrono::milliseconds timeout) {
    std::string text;
    waitFor(
        [&] {
            text = readNative(file);
            return text.ends_with('\n');
        },
        timeout);
    return text;
}

} // namespace qiwu::test
