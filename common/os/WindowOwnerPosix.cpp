#include "common/os/WindowOwner.h"

#include "common/os/FileSystem.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace qiwu::os {

namespace {

namespace fs = std::filesystem;

// The target of one of a process's links in /proc (exe, cwd); nullopt when it cannot be read, as for a
// process of another user or one that has ended.
std::optional<fs::path> processLink(const fs::path& processFolder, const char* link) {
    std::error_code error;
    std::string target = fs::read_symlink(processFolder / link, error).string();
    if (error || target.empty()) {
        return std::nullopt;
    }
    // The kernel marks a program file that was replaced or removed while it runs, as the updater does
    // with an application it brings up to date; the path is still where it ran from.
    constexpr std::string_view deleted = " (deleted)";
    if (target.ends_with(deleted)) {
        target.erase(target.size() - deleted.size());
    }
    return fs::path(target);
}

// The process's arguments, its program name first; empty when they cannot be read.
std::vector<std::string> processArguments(const fs::path& processFolder) {
    std::ifstream file(processFolder / "cmdline", std::ios::binary);
    const std::string content{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    std::vector<std::string> arguments;
    std::size_t start = 0;
    while (start < content.size()) {
        const std::size_t end = std::min(content.find('\0', start), content.size());
        arguments.push_back(content.substr(start, end - start));
        start = end + 1;
    }
    return arguments;
}

// True when path, with its links and "." and ".." resolved as far as it exists, is folder (itself
// resolved) or lies below it.
bool liesIn(const fs::path& path, const fs::path& folder) {
    std::error_code error;
    const fs::path resolved = fs::weakly_canonical(path, error);
    if (error) {
        return false;
    }
    const fs::path relative = resolved.lexically_relative(folder);
    return !relative.empty() && *relative.begin() != "..";
}

} // namespace

bool processRunsFrom(int process, std::string_view folder) {
    if (process <= 0) {
        return false;
    }
    const std::optional<std::string> nativeFolder = nativePath(folder);
    if (!nativeFolder || nativeFolder->empty()) {
        return false;
    }
    std::error_code error;
    const fs::path installFolder = fs::canonical(*nativeFolder, error);
    if (error) {
        return false;
    }

    const fs::path processFolder = fs::path("/proc") / std::to_string(process);
    const std::optional<fs::path> program = processLink(processFolder, "exe");
    const std::optional<fs::path> current = processLink(processFolder, "cwd");
    if ((program && liesIn(*program, installFolder)) || (current && liesIn(*current, installFolder))) {
        return true;
    }
    for (const std::string& argument : processArguments(processFolder)) {
        if (argument.empty()) {
            continue;
        }
        fs::path path(argument);
        if (path.is_relative()) {
            if (!current) {
                continue;
            }
            path = *current / path;
        }
        if (liesIn(path, installFolder)) {
            return true;
        }
    }
    return false;
}

bool isWindowOfFolder(WindowHandle window, std::string_view folder, ThisProcess thisProcess) {
    const std::optional<int> process = localWindowProcess(window);
    if (!process) {
        return false;
    }
    if (*process == static_cast<int>(getpid())) {
        return thisProcess == ThisProcess::Counts;
    }
    return processRunsFrom(*process, folder);
}

} // namespace qiwu::os
