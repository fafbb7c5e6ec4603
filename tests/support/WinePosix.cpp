#include "tests/support/Wine.h"

namespace qiwu::test {

bool runsUnderWine() {
    return false;
}

} // namespace qiwu::test
