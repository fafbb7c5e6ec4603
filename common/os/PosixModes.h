// Permission rules shared by the POSIX implementations of the platform layer.
#pragma once

#include <sys/types.h>

namespace qiwu::os {

// mode with execute permission wherever it allows reading, as chmod +x gives: the way a program file
// is made runnable.
inline mode_t withExecuteWhereRead(mode_t mode) {
    return mode | ((mode & 0444) >> 2);
}

} // namespace qiwu::os
