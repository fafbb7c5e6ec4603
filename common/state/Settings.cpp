/*
 * Builds the program's settings in layers: the compiled-in defaults come first, then usable
 * entries of the "settings" section in an ini file replace them one by one. The release keys take
 * a separate path, so they can come from the installation's file while the rest comes from the
 * file beside the program. Files are only read here, and a bad entry is passed over without an
 * error.
 */
#include "common/state/Settings.h"

#include "SettingsDefaults.h"
#include "common/os/FileSystem.h"
#include "common/os/Profile.h"
#include "common/protocol/InstallLayout.h"
#include "common/state/InstallationFolder.h"

#include <algorithm>

namespace qiwu::state {
namespace {

constexpr std::string_view settingsSection = "settings";

// An entry that is blank after trimming leaves value as it was, so a file can replace a default
// but not clear it.
void override(text::Text& value, std::string_view path, std::string_view key) {
    text::Text configured = text::trim(os::readProfileString(path, settingsSection, key));
    if (!configured.empty()) {
        value = std::move(configured);
    }
}

// Accepts positive whole numbers only: "500" gives 500, while "0", "-5", "+5" and "10k" all leave
// value untouched.
void override(std::uint64_t& value, std::string_view path, std::string_view key) {
    const text::Text configured = text::trim(os::readProfileString(path, settingsSection, key));
    const bool digits = !configured.empty() && std::all_of(configured.begin(), configured.end(),
                                                           [](char c) { return c >= '0' && c <= '9'; });
    // Digits only, so the reading (which saturates) is never negative.
    if (digits && text::toInteger(configured) > 0) {
        value = static_cast<std::uint64_t>(text::toInteger(configured));
    }
}

} // namespace

Settings Settings::defaults() {
    // The values are matched by position, so their order must follow that of the fields in
    // Settings; two swapped texts would still compile.
    return {compiled::updateHost,
            compiled::siteHost,
            compiled::payHost,
            compiled::supportContact,
            compiled::brandingSeparator,
            compiled::brandingMarkerKey,
            compiled::brandingKeySuffix,
            compiled::maxDownloadBytes,
            compiled::releaseKeys,
            compiled::locale,
            compiled::startWatchSeconds,
            compiled::proxy,
            compiled::caFile};
}

Settings Settings::load(std::string_view path) {
    return load(path, path);
}

Settings Settings::load(std::string_view path, std::string_view keysPath) {
    Settings settings = defaults();
    override(settings.updateHost, path, "update_host");
    override(settings.siteHost, path, "site_host");
    override(settings.payHost, path, "pay_host");
    override(settings.supportContact, path, "support_contact");
    override(settings.brandingSeparator, path, "branding_separator");
    override(settings.brandingMarkerKey, path, "branding_marker_key");
    override(settings.brandingKeySuffix, path, "branding_key_suffix");
    override(settings.maxDownloadBytes, path, "max_download_bytes");
    // The one entry read from keysPath; release keys written in the file at path have no effect
    // when the two differ.
    override(settings.releaseKeys, keysPath, "release_keys");
    override(settings.locale, path, "locale");
    override(settings.startWatchSeconds, path, "start_watch_seconds");
    override(settings.proxy, path, "proxy");
    override(settings.caFile, path, "ca_file");
    return settings;
}

text::Text settingsFilePath() {
    return os::programFolder() + "\\" + std::string(protocol::settingsFileName);
}

ProgramSettings loadProgramSettings() {
    const text::Text own = settingsFilePath();
    const text::Text installation = installationSettingsFilePath();
    // Compared in native form, so two spellings that lead to the same native path count as one
    // file.
    const bool elsewhere = os::nativePath(own) != os::nativePath(installation);
    // The second value tells the caller that the program's own file holds release keys that were
    // not used, because the installation's file is a different one.
    return {Settings::load(own, installation),
            elsewhere && !text::trim(os::readProfileString(own, settingsSection, "release_keys")).empty()};
}

} // namespace qiwu::state
