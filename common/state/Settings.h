// The few things that differ between the maker's servers and a trial install: compiled-in defaults,
// overridden key by key by "qiwu.ini" beside the programs, section "settings". The release keys alone
// come from the installation's "qiwu.ini" (InstallationFolder.h), which a user's own copy of the
// programs cannot change.
#pragma once

#include "SettingsDefaults.h"
#include "common/text/TextOps.h"

#include <cstdint>

namespace qiwu::state {

struct Settings {
    text::Text updateHost;     // "update_host": the update server, HTTP on port 8080 unless it carries one
    text::Text siteHost;       // "site_host": the maker's web site, may carry a port
    text::Text payHost;        // "pay_host": the payment site, may carry a port
    text::Text supportContact; // "support_contact": shown when no branding file says otherwise
    // The key material of the branding file; the maker's files are written with the same values.
    text::Text brandingSeparator; // "branding_separator": 7 printable ASCII bytes
    text::Text brandingMarkerKey; // "branding_marker_key": 4 ASCII digits
    text::Text brandingKeySuffix; // "branding_key_suffix": 6 lower-case ASCII letters
    // "max_download_bytes": the most one download of the updater may bring, before and after its
    // content coding is undone; a positive decimal number.
    std::uint64_t maxDownloadBytes = compiled::maxDownloadBytes;
    // "release_keys": the maker's Ed25519 public keys, base64 of the raw 32 bytes, comma-separated.
    // When there are any, only manifests signed with one of them are installed.
    text::Text releaseKeys;
    // "locale": the language of Qt's own texts, as "zh_CN".
    text::Text locale;
    // "start_watch_seconds": how long the updater watches a program it has just updated; one that
    // fails before then, and before it registers its window, has its previous version put back.
    std::uint64_t startWatchSeconds = compiled::startWatchSeconds;
    // "proxy": the proxy of every request, "http://[user:password@]host:port"; empty for the
    // environment's (http_proxy, https_proxy, no_proxy). The password is never logged or shown.
    text::Text proxy;
    // "ca_file": a PEM file of the only certificate authorities that HTTPS servers are checked against,
    // in place of the system's store; empty for the system's store.
    text::Text caFile;

    // The compiled-in defaults.
    static Settings defaults();
    // The defaults overridden by the settings file at path; a missing or malformed file or key
    // leaves the default in place.
    static Settings load(std::string_view path);
    // The same, with the release keys from the settings file at keysPath alone.
    static Settings load(std::string_view path, std::string_view keysPath);
};

// "qiwu.ini" in the running program's own folder.
text::Text settingsFilePath();

// The settings a program runs with: its own "qiwu.ini", the release keys those of its installation.
struct ProgramSettings {
    Settings settings;
    // The program's own file names release keys that do not count (a user's copy made when the starter
    // still copied them): worth a line in the log, nothing more.
    bool ownReleaseKeysIgnored = false;
};
ProgramSettings loadProgramSettings();

} // namespace qiwu::state
