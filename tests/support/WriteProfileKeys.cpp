// Writes COUNT keys PREFIX0=0, PREFIX1=1, ... into section "jb" of a profile file, one write each,
// for the tests of writers in several processes. Exits 0 when every write went through.
//   write_profile_keys PATH PREFIX COUNT      (PATH in Windows form)
#include "common/os/Profile.h"

#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc != 4) {
        return 2;
    }
    const std::string prefix = argv[2];
    const int count = std::atoi(argv[3]);
    int failures = 0;
    for (int i = 0; i < count; ++i) {
        if (!qiwu::os::writeProfileString(argv[1], "jb", prefix + std::to_string(i), std::to_string(i))) {
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
