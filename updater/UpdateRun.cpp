#include "updater/UpdateRun.h"

#include "common/http/RangedDownload.h"
#include "common/os/FileSystem.h"
#include "common/os/Process.h"
#include "common/protocol/ApplicationKey.h"
#include "common/protocol/FileDigest.h"
#include "common/protocol/InstallLayout.h"
#include "common/protocol/UpdateAddress.h"
#include "common/protocol/UpdateManifest.h"
#include "common/text/CommandLine.h"

namespace qiwu::updater {

namespace {

bool differsFrom(std::string_view content, const text::Text& shortMd5) {
    return protocol::md5Hex(content, protocol::shortDigestLength) != shortMd5;
}

// The file is digested as it is read, so an install of large files is checked without holding any
// of them in memory whole.
bool fileDiffersFrom(std::string_view path, const text::Text& shortMd5) {
    return protocol::fileMd5Hex(path, protocol::shortDigestLength) != shortMd5;
}

} // namespace

RunResult runUpdate(const RunServices& services) {
    UpdateView& view = services.view;
    view.appendStep(RunStep::Initialising);
    // Read once: the address, the folders and the program below must all come from the one value that
    // was checked. A request that fails the check writes nothing, not even the "app" folder.
    const text::Text runTarget = services.store.getRunTarget();
    if (!protocol::isApplicationKey(runTarget)) {
        return {};
    }
    // The launcher's program name comes from the same shared file: it must name a file in the install
    // folder, or the launcher's download could be written, and a program started, anywhere.
    const text::Text programName =
        runTarget == protocol::launcherKey ? services.store.getProgramName() : text::Text{};
    if (!protocol::isPlainProgramName(programName)) {
        return {};
    }
    const text::Text folder = os::currentFolder();
    protocol::makeFolders(folder + "\\" + text::Text(protocol::applicationsFolderName));
    const text::Bytes body =
        services.transport.fetchPage(protocol::manifestAddress(services.updateHost, runTarget));
    view.appendStep(RunStep::Analysing);
    const protocol::UpdateManifest manifest = protocol::parseManifest(body);
    const protocol::UpdateTarget target = protocol::updateTargetFor(folder, runTarget, programName);
    view.appendStep(RunStep::Updating);

    const http::ProgressCallback showProgress = [&view](std::int32_t contentLength, std::int32_t received,
                                                        std::int32_t elapsedMs, std::int32_t sinceStart) {
        view.setProgress(http::progressPosition(contentLength, received, elapsedMs, sinceStart));
    };
    http::DownloadServices downloadServices;
    downloadServices.notify = [&view](const text::Text& message) { view.notify(message); };

    for (const protocol::ManifestEntry& entry : manifest.entries) {
        text::Text destination;
        bool fetch = false;
        if (protocol::isProgramKeyword(entry.fileName)) {
            destination = target.programPath;
            fetch = !entry.shortMd5.empty() && !entry.downloadUrl.empty() &&
                    fileDiffersFrom(destination, entry.shortMd5);
        } else {
            // A name from the network must never lead a write out of the unit's folder.
            if (!protocol::isFileNameInsideUnit(entry.fileName)) {
                continue;
            }
            destination = target.baseFolder + entry.fileName;
            if (os::fileExists(destination)) {
                fetch = !entry.shortMd5.empty() && !entry.downloadUrl.empty() &&
                        fileDiffersFrom(destination, entry.shortMd5);
            } else {
                fetch = !entry.downloadUrl.empty();
            }
        }
        if (!fetch) {
            continue;
        }
        view.showFileName(entry.fileName);
        view.showVersion(manifest.versionText);
        view.showDigest(entry.shortMd5);
        view.replaceProgressText(manifest.messageText);
        const text::Bytes content =
            services.transport.download(entry.downloadUrl, showProgress, downloadServices);
        // Also for "pt", which leaves an empty "app\pt" folder behind: the launcher has always done so.
        protocol::makeFolders(folder + "\\" + text::Text(protocol::applicationsFolderName) + "\\" +
                              runTarget);
        if (!content.empty() && (entry.shortMd5.empty() || !differsFrom(content, entry.shortMd5))) {
            // Atomic replacement: a program that is killed here leaves the old file, never half a new one.
            os::writeFile(destination, content);
        }
    }

    RunResult result;
    result.commandLine = text::composeCommandLine(target.programPath, protocol::handOverArgument);
    result.started = services.startProgram ? services.startProgram(result.commandLine)
                                           : os::startProgram(result.commandLine);
    return result;
}

} // namespace qiwu::updater
