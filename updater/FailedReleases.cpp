#include "updater/FailedReleases.h"

#include "common/os/FileSystem.h"
#include "common/protocol/FileDigest.h"

#include <map>
#include <string>

namespace qiwu::updater {

namespace {

using Records = std::map<std::string, std::string, std::less<>>;

// A line per unit; anything larger is no file this program wrote.
constexpr std::size_t maxFileBytes = 64 * 1024;

Records readRecords(std::string_view path) {
    Records records;
    for (const text::Text& line : text::split(os::readFileAtMost(path, maxFileBytes).value_or(""), "\r\n")) {
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos && equals > 0) {
            records[line.substr(0, equals)] = line.substr(equals + 1);
        }
    }
    return records;
}

} // namespace

text::Text releaseFingerprint(const protocol::UpdateManifest& manifest) {
    text::Text entries;
    for (const protocol::ManifestEntry& entry : manifest.entries) {
        entries += entry.fileName + "|" + entry.shortMd5 + "\n";
    }
    return protocol::sha256Hex(entries);
}

bool FailedReleases::failed(std::string_view unit, std::string_view fingerprint) const {
    const Records records = readRecords(m_path);
    const auto record = records.find(unit);
    return record != records.end() && record->second == fingerprint;
}

void FailedReleases::record(std::string_view unit, std::string_view fingerprint) const {
    Records records = readRecords(m_path);
    if (fingerprint.empty()) {
        if (records.erase(std::string(unit)) == 0) {
            return;
        }
    } else {
        records[std::string(unit)] = fingerprint;
    }
    text::Text content;
    for (const auto& [name, value] : records) {
        content += name + "=" + value + "\r\n";
    }
    os::writeFile(m_path, content);
}

} // namespace qiwu::updater
