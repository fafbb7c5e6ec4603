#include "platform/bootstrap/FetchUpdater.h"

#include "common/os/FileSystem.h"
#include "common/protocol/InstallLayout.h"
#include "common/protocol/UpdateAddress.h"
#include "common/text/CommandLine.h"
#include "updater/FileDigest.h"

#include <algorithm>

namespace qiwu::platform {

std::optional<BootstrapEntry> parseBootstrapManifest(std::string_view manifestText) {
    // One entry and nothing else: the block is split as a whole, so an entry spread over several lines,
    // or a second entry, gives a piece count other than three.
    const text::TextList fields = text::split(text::blockBetween(manifestText, "[up]", "[/up]"), "|");
    if (fields.size() != 3) {
        return std::nullopt;
    }
    return BootstrapEntry{fields[1], fields[2]};
}

bool isCheckableDigest(std::string_view shortMd5) {
    return shortMd5.size() == static_cast<std::size_t>(updater::shortDigestLength) &&
           std::all_of(shortMd5.begin(), shortMd5.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

text::Text updaterCommandLine() {
    return text::composeCommandLine(protocol::updaterFileName, "-ryx");
}

namespace {

// Fetches the updater and writes it when it may be written.
void fetchAndWrite(const FetchServices& services) {
    const text::Text manifest =
        text::asText(services.transport.fetchPage(protocol::updaterManifestAddress(services.updateHost)));
    const std::optional<BootstrapEntry> entry = parseBootstrapManifest(manifest);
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
    if (isCheckableDigest(entry->shortMd5) &&
        updater::md5Hex(content, updater::shortDigestLength) != entry->shortMd5) {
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
        services.startProgram(updaterCommandLine());
    }
    if (services.endProgram) {
        services.endProgram();
    }
}

} // namespace qiwu::platform
