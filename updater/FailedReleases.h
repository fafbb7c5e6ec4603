// Releases whose program failed to start after they were installed, per unit, in "release.bad"
// beside the programs: the previous version was put back, and the same release is not installed
// again. One "unit=value" line per unit: for a signed release "sequence:N", its sequence, so that the
// maker can have the same files tried again by signing them anew; for an unsigned one, which has no
// sequence, the fingerprint of its files (a line of this form may also come from an updater that
// recorded no sequences, and still counts for signed releases).
#pragma once

#include "common/protocol/InstallLayout.h"
#include "common/protocol/UpdateManifest.h"
#include "common/text/TextOps.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace qiwu::updater {

using protocol::failedReleasesFileName;

// What tells one release of a unit from another.
struct ReleaseIdentity {
    // The SHA-256 of the release's entries' names and short digests, in hexadecimal.
    text::Text fingerprint;
    // The signed manifest's sequence; nothing for an unsigned one.
    std::optional<std::uint64_t> sequence;
};

ReleaseIdentity identifyRelease(const protocol::UpdateManifest& manifest,
                                std::optional<std::uint64_t> sequence);

// How the release is named in the file and in the log.
text::Text failedReleaseValue(const ReleaseIdentity& release);

class FailedReleases {
public:
    // path: the file, in Windows form.
    explicit FailedReleases(text::Text path) : m_path(std::move(path)) {}

    // Whether the release is the unit's failed one: a signed release whose sequence is not above the
    // failed one's, or one of the recorded fingerprint.
    bool failed(std::string_view unit, const ReleaseIdentity& release) const;
    // Records the unit's failed release, replacing an earlier one. The file is changed as
    // changeUnitRecords does (UnitRecords.h); false when it cannot be read or written.
    bool record(std::string_view unit, const ReleaseIdentity& release) const;
    // Forgets the unit's failed release; false when the file cannot be read or written.
    bool forget(std::string_view unit) const;

private:
    text::Text m_path;
};

} // namespace qiwu::updater
