// Stands in for a started program: appends one line per run to the file named by QIWU_RECORD_FILE,
// holding the current folder and then every argument, each followed by a tab.
#include <cstdlib>
#include <fstream>
#include <unistd.h>

int main(int argc, char** argv) {
    const char* recordFile = std::getenv("QIWU_RECORD_FILE");
    if (recordFile == nullptr) {
        return 2;
    }
    char folder[4096] = {};
    if (getcwd(folder, sizeof folder) == nullptr) {
        return 3;
    }
    // Binary: the same line ends on every system.
    std::ofstream out(recordFile, std::ios::app | std::ios::binary);
    out << folder << '\t';
    for (int i = 0; i < argc; ++i) {
        out << argv[i] << '\t';
    }
    out << '\n';
    return 0;
}
