// An entry's new content rebuilt from the file the unit holds and a delta patch its signed manifest
// offers, in place of the whole download: the patch is fetched into the staging folder and checked
// against its own size and SHA-256, applied piece by piece, and what it makes is staged and checked
// against the entry's size and SHA-256 exactly as a downloaded file is. Any failure leaves nothing
// staged, and the caller fetches the whole file in the same run.
#pragma once

#include "common/http/StreamedDownload.h"
#include "common/protocol/ReleasePatches.h"
#include "common/protocol/UpdateManifest.h"

#include <functional>
#include <optional>
#include <string>

namespace qiwu::updater {

// Fetches the patch at address into the sink, showing its progress as a file's, but telling the user
// of no failure: a patch that cannot be had costs only the whole download.
using PatchDownload = std::function<http::StreamResult(const std::string& address, http::ContentSink& sink)>;

struct PatchRoute {
    const protocol::ReleasePatch& patch;
    // The installed file the patch starts from.
    text::Text installedPath;
    // Where the patch is staged while it is applied, and where the entry's content is staged.
    text::Text patchPath;
    text::Text stagedPath;
    // What the entry says its content is.
    text::Text shortMd5;
    protocol::FileCheck check;
};

struct PatchedFile {
    // The staged content's short MD5 when it was made and checked; nothing otherwise.
    std::optional<text::Text> shortMd5;
    // Why not, for the log.
    std::string failure;
};

PatchedFile stageFromPatch(const PatchRoute& route, const PatchDownload& download);

} // namespace qiwu::updater
