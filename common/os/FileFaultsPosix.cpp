/*
 * Holds the process-wide hook that file steps consult before their system calls.
 */
#include "common/os/FileFaults.h"

#include <atomic>
#include <cerrno>

namespace qiwu::os {

namespace {

std::atomic<FileStepHook> installedHook{nullptr};

} // namespace

void setFileStepHook(FileStepHook hook) {
    installedHook.store(hook);
}

int fileStepFault(FileStep step) {
    // Loaded once, so that the pointer checked is the pointer called.
    const FileStepHook hook = installedHook.load();
    const int fault = hook == nullptr ? 0 : hook(step);
    if (fault != 0) {
        errno = fault;
    }
    return fault;
}

} // namespace qiwu::os
