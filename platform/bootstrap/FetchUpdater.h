// Fetching the updater "up.ryx" when the launcher finds it missing: the updater's own manifest names
// where it comes from, and the launcher hands over to it once it is written. No widgets here: the
// window around it passes in how progress, message boxes and the end of the program reach the user.
#pragma once

#include "common/http/RangedDownload.h"
#include "common/http/UpdateTransport.h"
#include "common/protocol/ReleaseSignature.h"
#include "common/text/TextOps.h"

#include <functional>
#include <optional>
#include <vector>

namespace qiwu::platform {

struct FetchServices {
    http::UpdateTransport& transport;
    text::Text updateHost;
    // The folder "up.ryx" is written into.
    text::Text folder;
    // Called on the fetching thread after every piece of the download.
    http::ProgressCallback showProgress = {};
    // Tells the user that the updater's manifest or the updater could not be fetched, and returns once
    // the user has seen it.
    std::function<void(const text::Text& message)> notify = {};
    // Tells the user that the download did not match the manifest's digest and was not written, and
    // returns once the user has seen it.
    std::function<void()> reportDigestMismatch = {};
    std::function<void()> destroyWindow = {};
    std::function<bool(std::string_view commandLine)> startProgram = {};
    std::function<void()> endProgram = {};
    // The maker's release keys (protocol::configuredReleaseKeys). With them, the updater's manifest
    // must be signed with one of them for the unit "up", current and not expired, and "up.ryx" is
    // written only with the signed size and SHA-256; the refusals are the updater's own.
    std::optional<std::vector<protocol::PublicKey>> releaseKeys = std::nullopt;
};

// The whole bootstrap, on the calling (worker) thread: fetch the manifest, stream the updater into a
// staged file beside the programs, never holding it whole, and rename that to "<folder>\up.ryx" when
// its short digest matches the manifest's (or the manifest gives none that
// protocol::isCheckableDigest) and, with release keys, the signed manifest passes and the download has
// its signed size and SHA-256; a download that fails or does not match leaves nothing behind. Then
// destroy the window, start "<folder>\up.ryx" -ryx (protocol::updaterCommandLine) and end the
// program. The last three run in every case, also when nothing could be fetched or written or
// something threw; every callback may be left empty.
void fetchUpdater(const FetchServices& services);

} // namespace qiwu::platform
