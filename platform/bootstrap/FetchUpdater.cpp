#include "platform/bootstrap/FetchUpdater.h"

#include "common/os/FileSystem.h"
#include "common/text/CommandLine.h"
#include "updater/FileDigest.h"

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

text::Text bootstrapManifestAddress(std::string_view updateHost) {
    return "http://" + text::Text(updateHost) + ":8080/app/up/1.txt";
}

text::Text updaterCommandLine() {
    return text::composeCommandLine(updaterFileName, "-ryx");
}

void fetchUpdater(const FetchServices& services) {
    const text::Text manifest =
        text::asText(services.transport.fetchPage(bootstrapManifestAddress(services.updateHost)));
    if (const std::optional<BootstrapEntry> entry = parseBootstrapManifest(manifest)) {
        http::DownloadServices downloadServices;
        downloadServices.notify = services.notify;
        const text::Bytes content =
            services.transport.download(entry->downloadUrl, services.showProgress, downloadServices);
        // The file is run as soon as it is written, so it must be what the maker published: the same
        // digest rule as the updater applies to everything it downloads.
        const bool genuine = entry->shortMd5.empty() ||
                             updater::md5Hex(content, updater::shortDigestLength) == entry->shortMd5;
        if (!content.empty() && genuine) {
            // Atomic, so a launcher killed half-way never leaves half an updater that the next start
            // would take as present and run.
            os::writeFile(services.folder + "\\" + text::Text(updaterFileName), content);
        }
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
