// Ownership of system handles: each kind is a std::unique_ptr whose deleter hands the handle back to
// the system, so a handle goes on every way out of its scope and is moved, never copied.
#pragma once

#include <cstddef>
#include <memory>
#include <unistd.h>

namespace qiwu::os {

// The deleter that gives a handle back through the system's own function (closedir, XFree, ...).
template <auto release> struct ReleasedBy {
    template <typename Handle> void operator()(Handle* handle) const { release(handle); }
};

// An open file descriptor as std::unique_ptr's pointer type takes it: -1 is the null value.
struct FileDescriptor {
    FileDescriptor() = default;
    FileDescriptor(std::nullptr_t) {}
    explicit FileDescriptor(int descriptor) : fd(descriptor < 0 ? -1 : descriptor) {}
    explicit operator bool() const { return fd >= 0; }
    friend bool operator==(FileDescriptor, FileDescriptor) = default;

    int fd = -1;
};

struct CloseFileDescriptor {
    using pointer = FileDescriptor;
    void operator()(FileDescriptor descriptor) const { ::close(descriptor.fd); }
};

// Owns an open file descriptor; empty for a failed open (-1).
using UniqueFd = std::unique_ptr<FileDescriptor, CloseFileDescriptor>;

inline UniqueFd ownFd(int fd) {
    return UniqueFd(FileDescriptor(fd));
}

// Closes the descriptor now and reports the result: on some file systems a failed write only shows at
// close.
inline bool closeNow(UniqueFd& file) {
    return ::close(file.release().fd) == 0;
}

} // namespace qiwu::os
