// Replaces one file through writeFile, so that a test can watch the system calls of a single write:
// write_one_file <Windows-form path> <content>. Exit code 0 when the write went through.
#include "common/os/FileSystem.h"

int main(int argc, char** argv) {
    return argc == 3 && qiwu::os::writeFile(argv[1], argv[2]) ? 0 : 1;
}
