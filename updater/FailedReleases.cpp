/*
 * Remembers for each unit the release that must not be installed again, and answers whether a
 * given release is covered by that record. An identity is made from a manifest, turned into one
 * text value for the file, and later compared with the value read back. The object holds only the
 * path: each query reads the file again, so no state is shared between calls.
 */
#include "updater/FailedReleases.h"

#include "common/protocol/FileDigest.h"
#include "common/protocol/UnitRecords.h"

#include <charconv>
#include <string>

namespace qiwu::updater {

namespace {

constexpr std::string_view sequencePrefix = "sequence:";

// The sequence of a value "sequence:N"; nothing for a fingerprint, or anything else.
std::optional<std::uint64_t> failedSequence(std::string_view value) {
    if (!value.starts_with(sequencePrefix)) {
        return std::nullopt;
    }
    value.remove_prefix(sequencePrefix.size());
    std::uint64_t sequence = 0;
    const auto [last, code] = std::from_chars(value.data(), value.data() + value.size(), sequence);
    // Stopping short of the end counts as no number, so "sequence:12x" is refused instead of being
    // read as 12; a number too large for 64 bits is refused as well.
    if (value.empty() || code != std::errc() || last != value.data() + value.size()) {
        return std::nullopt;
    }
    return sequence;
}

} // namespace

ReleaseIdentity identifyRelease(const protocol::UpdateManifest& manifest,
                                std::optional<std::uint64_t> sequence) {
    text::Text entries;
    // Entry order counts: the same files listed in another order give another fingerprint.
    for (const protocol::ManifestEntry& entry : manifest.entries) {
        entries += entry.fileName + "|" + entry.shortMd5 + "\n";
    }
    return {protocol::sha256Hex(entries), sequence};
}

text::Text failedReleaseValue(const ReleaseIdentity& release) {
    return release.sequence ? text::Text(sequencePrefix) + std::to_string(*release.sequence)
                            : release.fingerprint;
}

bool FailedReleases::failed(std::string_view unit, const ReleaseIdentity& release) const {
    const protocol::UnitRecords records = protocol::readUnitRecords(m_path);
    const auto record = records.find(unit);
    if (record == records.end()) {
        return false;
    }
    const std::optional<std::uint64_t> failedOne = failedSequence(record->second);
    // With "sequence:7" recorded, signed releases 6 and 7 count as failed and 8 does not. If
    // either side lacks a sequence, the fingerprints decide.
    if (release.sequence && failedOne) {
        return *release.sequence <= *failedOne;
    }
    return record->second == release.fingerprint;
}

bool FailedReleases::record(std::string_view unit, const ReleaseIdentity& release) const {
    return protocol::changeUnitRecords(m_path, [&](protocol::UnitRecords& records) {
        records[std::string(unit)] = failedReleaseValue(release);
        return true;
    });
}

bool FailedReleases::forget(std::string_view unit) const {
    return protocol::changeUnitRecords(
        m_path, [&](protocol::UnitRecords& records) { return records.erase(std::string(unit)) > 0; });
}

} // namespace qiwu::updater
