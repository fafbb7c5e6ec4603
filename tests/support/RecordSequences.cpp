// Records COUNT release sequences PREFIX0=1, PREFIX1=2, ... in a record of accepted sequences, one
// record each, for the tests of records made by several processes at once. Exits 0 when every record
// went through.
//   record_sequences PATH PREFIX COUNT      (PATH in Windows form)
#include "common/protocol/AcceptedSequences.h"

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
        if (!qiwu::protocol::AcceptedSequences(argv[1]).accept(prefix + std::to_string(i),
                                                               static_cast<std::uint64_t>(i) + 1)) {
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
