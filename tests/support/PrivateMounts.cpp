/*
 * Moves the calling thread into a private mount namespace, then bind-mounts folders there and
 * detaches them at the end.
 */
#include "tests/support/PrivateMounts.h"

#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>

namespace qiwu::test {

PrivateMounts::PrivateMounts() {
    if (::unshare(CLONE_NEWNS) != 0) {
        m_failure = std::string("no mount namespace of its own: ") + std::strerror(errno);
        return;
    }
    // Without this the mounts below would still reach the system's table through shared subtrees.
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        m_failure = std::string("mounts not made private: ") + std::strerror(errno);
    }
}

PrivateMounts::~PrivateMounts() {
    // Newest first, so that a mount laid over or inside an earlier one goes before it.
    for (auto target = m_targets.rbegin(); target != m_targets.rend(); ++target) {
        ::umount2(target->c_str(), MNT_DETACH);
    }
}

bool PrivateMounts::bind(const std::filesystem::path& source, const std::filesystem::path& target) {
    // After a failed setup nothing is mounted, since the mount could reach the system's own table.
    if (!m_failure.empty() || ::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        return false;
    }
    m_targets.push_back(target);
    return true;
}

} // namespace qiwu::test
