// Folders laid over system folders for the rest of one test: the calling thread leaves the system's
// mount table for a private copy of it, so nothing outside the test sees the change. The programs the
// thread starts afterwards see it too. Needs the administrator; a test without it is skipped.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace qiwu::test {

class PrivateMounts {
public:
    PrivateMounts();
    ~PrivateMounts();
    PrivateMounts(const PrivateMounts&) = delete;
    PrivateMounts& operator=(const PrivateMounts&) = delete;

    // Empty when the private mount table is in place, else why not.
    const std::string& failure() const { return m_failure; }
    // Shows source's content at target (both existing folders) until the end; false when that failed.
    bool bind(const std::filesystem::path& source, const std::filesystem::path& target);

private:
    std::string m_failure;
    std::vector<std::filesystem::path> m_targets;
};

} // namespace qiwu::test
