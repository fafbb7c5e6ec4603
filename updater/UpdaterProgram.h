// What both editions of "up.ryx" do around the update run, whatever window shows it: what the program
// says of itself, the settings it runs with, and the run over the network and the log they name.
#pragma once

#include "common/os/ProgramOptions.h"
#include "common/state/Settings.h"
#include "common/state/StateStore.h"
#include "updater/UpdateView.h"

namespace qiwu::updater {

inline constexpr os::ProgramDescription updaterDescription{
    "up",
    "The Qiwu App Platform updater (the file \"up.ryx\"): brings the launcher or an application up to "
    "date, then starts it.",
    "Started by the launcher with \"-ryx\"; the run request in \"ryxtx.ini\" names what to update."};

// The settings of this install; a line in the updater's log when the copy's own release keys do not
// count. The current folder must be the install folder.
state::Settings loadUpdaterSettings();

// A line "up what: outcome" in the updater's log of the install folder, the current folder.
void logUpdaterLine(std::string_view what, std::string_view outcome);

// One whole update run with the settings, shown through view, on the calling (worker) thread. Returns
// once the unit's program has been started or the run gave up; it never throws.
void runConfiguredUpdate(UpdateView& view, state::StateStore& store, const state::Settings& settings);

} // namespace qiwu::updater
