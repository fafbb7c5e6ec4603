// Stands in for an installed program that must never run from a half-installed unit: appends one line
// per start to the file named by QIWU_RECORD_FILE, holding every file of its own folder (the updater's
// staging folder, lock and digest cache aside, the temporary file that a write of that cache killed
// part-way leaves, and on Windows a replaced file that was still open) with its short MD5, sorted by path,
// each followed by a tab.
#include "common/protocol/FileDigest.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

int main(int /*argc*/, char** argv) {
    namespace fs = std::filesystem;
    const char* recordFile = std::getenv("QIWU_RECORD_FILE");
    if (recordFile == nullptr) {
        return 2;
    }
    const fs::path folder = fs::absolute(argv[0]).parent_path();
    std::set<std::string> files;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        // The updater's own: its staging folder, the lock of its installs and its digest cache.
        const std::string name = it->path().filename().string();
        if (name.starts_with(".staging") || name.starts_with(".qiwu-")) {
            it.disable_recursion_pending();
        } else if (it->is_regular_file()) {
            files.insert(fs::relative(it->path(), folder).generic_string() + ":" +
                         qiwu::protocol::nativeFileMd5Hex(it->path().string(), 16));
        }
    }
    // Binary: the same line ends on every system.
    std::ofstream out(recordFile, std::ios::app | std::ios::binary);
    for (const std::string& file : files) {
        out << file << '\t';
    }
    out << '\n';
    return 0;
}
