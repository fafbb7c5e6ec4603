#include "platform/bootstrap/FetchUpdater.h"

#include "common/os/FileSystem.h"
#include "common/protocol/FileDigest.h"
#include "common/protocol/InstallLayout.h"
#include "common/protocol/UpdateAddress.h"
#include "common/protocol/UpdateManifest.h"

#include <optional>

namespace qiwu::platform {

namespace {

// Fetches the updater and writes it when it may be written.
void fetchAndWrite(const FetchServices& services) {
    const text::Text manifest =
        text::asText(services.transport.fetchPage(protocol::updaterManifestAddress(services.updateHost)));
    const std::optional<protocol::UpdaterEntry> entry = protocol::parseUpdaterManifest(manifest);
    if (!entry) {
        return;
    }
    http::DownloadServices downloadServices;
    downloadServices.notify = services.notify;
    const text::Bytes content =
        services.transport.download(entry->downloadUrl, services.showProgress, downloadServices);
    if (content.empty()) {
        return;
    }
    // The file is run as soon as it is written, so it must be what the maker published wherever the
    // manifest says what that is. The field carries no meaning otherwise, and the maker may fill it
    // with anything.
    if (protocol::isCheckableDigest(entry->shortMd5) &&
        protocol::md5Hex(content, protocol::shortDigestLength) != entry->shortMd5) {
        if (services.reportDigestMismatch) {
            services.reportDigestMismatch();
        }
        return;
    }
    // Atomic, so a launcher killed half-way never leaves half an updater that the next start would
    // take as present and run.
    os::writeFile(services.folder + "\\" + text::Text(protocol::updaterFileName), content);
}

} // namespace

void fetchUpdater(const FetchServices& services) {
    try {
        fetchAndWrite(services);
    } catch (...) {
        // Whatever is thrown, of any type: any exception that leaves the worker thread ends the
        // process. The updater is started all the same, as after any failed fetch.
    }
    if (services.destroyWindow) {
        services.destroyWindow();
    }
    if (services.startProgram) {
        services.startProgram(protocol::updaterCommandLine(services.folder));
    }
    if (services.endProgram) {
        services.endProgram();
    }
}

} // namespace qiwu::platform
