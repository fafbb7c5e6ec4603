// Releases whose program failed to start after they were installed, per unit, in "release.bad"
// beside the programs: the previous version was put back, and the same release is not installed
// again until the unit's manifest names other files. One "unit=fingerprint" line per unit.
#pragma once

#include "common/protocol/UpdateManifest.h"
#include "common/text/TextOps.h"

#include <string_view>

namespace qiwu::updater {

inline constexpr std::string_view failedReleasesFileName = "release.bad";

// What tells one release of a unit from another: the SHA-256 of its entries' names and digests.
text::Text releaseFingerprint(const protocol::UpdateManifest& manifest);

class FailedReleases {
public:
    // path: the file, in Windows form.
    explicit FailedReleases(text::Text path) : m_path(std::move(path)) {}

    bool failed(std::string_view unit, std::string_view fingerprint) const;
    // Records the unit's failed release (replacing an earlier one); with an empty fingerprint, forgets
    // it. The file is replaced as a whole.
    void record(std::string_view unit, std::string_view fingerprint) const;

private:
    text::Text m_path;
};

} // namespace qiwu::updater
