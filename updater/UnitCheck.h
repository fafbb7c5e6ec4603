// Which entries of a unit's manifest must be fetched: those whose file is missing or whose content
// differs from what the entry names. A file that has not changed since the unit's last check is known
// from the unit's digest cache (see DigestCache.h) and not read; the others are read and digested,
// and the cache is replaced with what this check digested or found unchanged.
#pragma once

#include "common/protocol/InstallLayout.h"
#include "common/protocol/UpdateManifest.h"
#include "common/text/TextOps.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace qiwu::updater {

// For a signed manifest, each entry's signed size and SHA-256, if it has them.
using SignedChecks = std::vector<std::optional<protocol::FileCheck>>;

struct EntryToFetch {
    std::size_t index; // in the manifest's entries
    text::Text destination;
    // The SHA-256 of the file there now, when the entry is signed and the file was read or known from
    // the cache: a patch from that content may stand in for the whole download.
    text::Text installedSha256 = {};
};

// The entries to fetch, in manifest order, for the unit of runTarget in target. The "pt" entry stands
// for the unit's program; an entry with a name that would leave the unit is passed over. An existing
// file is fetched when its entry has a short MD5 and an address and the content's short MD5 differs
// (with checks: or its size or SHA-256 differ from the signed ones); a missing file when its entry has
// an address. A file that cannot be read counts as empty content.
std::vector<EntryToFetch> entriesToFetch(const protocol::UpdateManifest& manifest,
                                         const protocol::UpdateTarget& target, std::string_view runTarget,
                                         const std::optional<SignedChecks>& checks);

// Where the entry's file goes in the unit of target: the unit's program for "pt"; nothing for a name
// that would leave the unit.
std::optional<text::Text> entryDestination(const protocol::ManifestEntry& entry,
                                           const protocol::UpdateTarget& target);

// Whether the unit holds a file at every place the manifest's entries name: a whole unit, which can
// keep the release it has.
bool holdsEveryEntry(const protocol::UpdateManifest& manifest, const protocol::UpdateTarget& target);

// Whether the digests of a file last changed at changedNs may be recorded when its reading begins at
// clockNs (the coarse clock, in nanoseconds since the epoch). A change within the same stamp of the
// file's times as the reading could come after it unseen, and file systems keep times as coarse as
// two seconds: only a change in an earlier two-second stretch than the reading is settled.
bool changeIsSettled(std::int64_t changedNs, std::int64_t clockNs);

} // namespace qiwu::updater
