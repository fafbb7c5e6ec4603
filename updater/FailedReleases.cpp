/*
 * Keeps one fingerprint per unit in a small record file, which is read afresh on each call, so no
 * state is held in memory between calls. A release counts as failed only while its fingerprint
 * equals the one recorded.
 */
#include "updater/FailedReleases.h"

#include "common/protocol/FileDigest.h"
#include "common/protocol/UnitRecords.h"

#include <string>

namespace qiwu::updater {

text::Text releaseFingerprint(const protocol::UpdateManifest& manifest) {
    text::Text entries;
    for (const protocol::ManifestEntry& entry : manifest.entries) {
        // Entries go in as the manifest orders them, so the same files in another order give
        // another fingerprint.
        entries += entry.fileName + "|" + entry.shortMd5 + "\n";
    }
    return protocol::sha256Hex(entries);
}

bool FailedReleases::failed(std::string_view unit, std::string_view fingerprint) const {
    const protocol::UnitRecords records = protocol::readUnitRecords(m_path);
    const auto record = records.find(unit);
    return record != records.end() && record->second == fingerprint;
}

void FailedReleases::record(std::string_view unit, std::string_view fingerprint) const {
    protocol::UnitRecords records = protocol::readUnitRecords(m_path);
    if (fingerprint.empty()) {
        // Nothing was recorded for the unit, so the file needs no rewriting.
        if (records.erase(std::string(unit)) == 0) {
            return;
        }
    } else {
        records[std::string(unit)] = fingerprint;
    }
    protocol::writeUnitRecords(m_path, records);
}

} // namespace qiwu::updater
