// Fetching the updater "up.ryx" when the launcher finds it missing: the updater's own manifest names
// where it comes from, and the launcher hands over to it once it is written. No widgets here: the
// window around it passes in how progress, message boxes and the end of the program reach the user.
#pragma once

#include "common/http/RangedDownload.h"
#include "common/text/TextOps.h"
#include "updater/UpdateTransport.h"

#include <functional>
#include <optional>

namespace qiwu::platform {

// The one entry of the updater's own manifest that the bootstrap uses. The file name field is never
// used: the destination is always "up.ryx".
struct BootstrapEntry {
    text::Text shortMd5;    // the second field: a short digest the download must have, or anything else
    text::Text downloadUrl; // where "up.ryx" comes from, exactly as written

    bool operator==(const BootstrapEntry&) const = default;
};

// The entry of the "[up]" block of the updater's manifest text: the whole block, neither cleaned nor
// split into lines, must split at "|" into exactly three pieces. Nothing otherwise, also when either
// marker is missing; line breaks inside the block stay in the pieces.
std::optional<BootstrapEntry> parseBootstrapManifest(std::string_view manifestText);

// True when the second field of the entry is a short digest the download is checked against: 16
// lower-case hexadecimal digits. Any other text ("0", upper-case digits, nothing) checks nothing.
bool isCheckableDigest(std::string_view shortMd5);

// The command line that starts the updater: its bare file name, which the program starter looks up in
// the program's own folder and then in the current folder.
text::Text updaterCommandLine();

struct FetchServices {
    updater::UpdateTransport& transport;
    text::Text updateHost;
    // The folder "up.ryx" is written into.
    text::Text folder;
    // Called on the fetching thread after every piece of the download.
    http::ProgressCallback showProgress;
    // Tells the user of a failed download and returns once the user has seen it.
    std::function<void(const text::Text& message)> notify;
    // Tells the user that the download did not match the manifest's digest and was not written, and
    // returns once the user has seen it.
    std::function<void()> reportDigestMismatch;
    std::function<void()> destroyWindow;
    std::function<bool(std::string_view commandLine)> startProgram;
    std::function<void()> endProgram;
};

// The whole bootstrap, on the calling (worker) thread: fetch the manifest, download the updater and
// write it as "<folder>\up.ryx" when its short digest matches the manifest's (or the manifest gives
// none that isCheckableDigest), then destroy the window, start "up.ryx -ryx" and end the program. The
// last three run in every case, also when nothing could be fetched or written or something threw;
// every callback may be left empty.
void fetchUpdater(const FetchServices& services);

} // namespace qiwu::platform
