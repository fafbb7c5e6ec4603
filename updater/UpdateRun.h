// The update run of the updater: fetch the unit's manifest, bring every listed file up to date, start
// the unit's program. Runs on one worker thread; shows its progress through an UpdateView.
#pragma once

#include "common/http/UpdateTransport.h"
#include "common/protocol/ReleaseSignature.h"
#include "common/state/StateStore.h"
#include "common/text/TextOps.h"
#include "updater/UpdateView.h"

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace qiwu::updater {

struct RunServices {
    UpdateView& view;
    http::UpdateTransport& transport;
    state::StateStore& store;
    // The update server's host name, from the settings.
    text::Text updateHost;
    // Starts a program from a command line without waiting; os::startProgram when left empty.
    std::function<bool(std::string_view commandLine)> startProgram = {};
    // The maker's release keys. Nothing: manifests are taken as they come. Otherwise, also when the
    // list is empty (a setting that could not be read), only a manifest signed with one of the keys,
    // for the unit, not older than the last one accepted and not expired, is installed, and only
    // files of the signed size and SHA-256 are written.
    std::optional<std::vector<protocol::PublicKey>> releaseKeys = std::nullopt;
    // Adds a line to the updater's log; nothing is logged when left empty.
    std::function<void(const text::Text& line)> log = {};
    // How long a program just updated is watched as it starts (see StartWatch.h). Not watched when
    // startProgram is given.
    std::chrono::milliseconds startWatch = std::chrono::seconds(30);
};

struct RunResult {
    // The command line the unit's program was started with; empty when the run started nothing.
    text::Text commandLine;
    bool started = false;
};

// One whole update run for the run target in the state file, in the current folder. Ends by starting
// the unit's program with "-ryx"; ending the process is left to the caller. The files of the unit are
// staged and installed all at once (see InstallJournal.h); a program just updated is watched as it
// starts, and one that fails has its previous version put back and started. A run target that is no
// application key (protocol::isApplicationKey), or a launcher run whose program name is not plain
// (protocol::isPlainProgramName), fetches, writes and starts nothing; a launcher run whose program name
// is one of the installation's own files writes and starts the launcher under its shipped name
// (protocol::launcherProgramName). A refused signed manifest, or a
// file of it that does not match, writes nothing of the unit; the program is started all the same.
RunResult runUpdate(const RunServices& services);

} // namespace qiwu::updater
