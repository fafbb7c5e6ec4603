// Staged rollouts: a maker offers a release to a share of the installs first (the signed block's
// "rollout=N", see ReleaseSignature.h) and raises the share as the release proves itself. Each install
// draws a number from 0 to 99 once and keeps it beside the programs ("release.draw", one line
// "draw=N"), so that the same installs come first at every start and a raised share only adds
// installs to those that have the release.
#pragma once

#include "common/text/TextOps.h"

#include <cstdint>
#include <string>

namespace qiwu::updater {

struct RolloutTurn {
    bool taken = true;
    // For the log: the share and the draw that decided, or why there was no draw.
    std::string reason;
};

// Whether the install in installFolder takes a release offered to percent of the installs: every
// install takes a full rollout, without a draw; otherwise an install takes it when its draw is below
// percent. The draw is made at the first partial rollout the install meets and recorded under the
// lock of the folder (protocol::changeUnitRecords), so that runs drawing at once keep one draw. An
// install whose draw cannot be kept takes the release: a draw made anew at every start would put it
// in every rollout sooner or later all the same.
RolloutTurn rolloutTurn(const text::Text& installFolder, std::uint32_t percent);

} // namespace qiwu::updater
