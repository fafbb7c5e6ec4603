#include "updater/UpdaterProgram.h"

#include "common/http/UpdateTransport.h"
#include "common/os/FileSystem.h"
#include "common/os/NetworkOptions.h"
#include "common/protocol/ReleaseSignature.h"
#include "updater/UpdateLog.h"
#include "updater/UpdateRun.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>

namespace qiwu::updater {

namespace {

text::Text logPath() {
    return os::currentFolder() + "\\" + text::Text(updateLogFileName);
}

} // namespace

void logUpdaterLine(std::string_view what, std::string_view outcome) {
    appendToUpdateLog(logPath(), updateLogLine(std::time(nullptr), "up", what, outcome));
}

state::Settings loadUpdaterSettings() {
    const state::ProgramSettings loaded = state::loadProgramSettings();
    if (loaded.ownReleaseKeysIgnored) {
        logUpdaterLine("settings", "release_keys of this copy ignored");
    }
    return loaded.settings;
}

void runConfiguredUpdate(UpdateView& view, state::StateStore& store, const state::Settings& settings) {
    try {
        os::setNetworkOptions({settings.proxy, settings.caFile});
        if (!settings.caFile.empty() && !os::honoursCaFile()) {
            logUpdaterLine("settings",
                           "ca_file cannot be honoured by this edition: no https request is made");
        }
        http::HttpUpdateTransport transport(settings.maxDownloadBytes);
        const text::Text log = logPath();
        runUpdate({
            .view = view,
            .transport = transport,
            .store = store,
            .updateHost = settings.updateHost,
            .releaseKeys = protocol::configuredReleaseKeys(settings.releaseKeys),
            .log = [&log](const text::Text& line) { appendToUpdateLog(log, line); },
            // A day at most, so that no setting overflows the clock.
            .startWatch = std::chrono::seconds(std::min<std::uint64_t>(settings.startWatchSeconds, 86400)),
        });
    } catch (...) {
        // The requests fail without throwing; should anything else run out of memory or throw whatever
        // else, the run ends here: any exception that leaves a thread ends the process.
    }
}

} // namespace qiwu::updater
