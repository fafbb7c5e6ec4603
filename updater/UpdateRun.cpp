#include "updater/UpdateRun.h"

#include "common/http/RangedDownload.h"
#include "common/os/Encoding.h"
#include "common/os/FileSystem.h"
#include "common/os/Process.h"
#include "common/protocol/AcceptedSequences.h"
#include "common/protocol/ApplicationKey.h"
#include "common/protocol/FileDigest.h"
#include "common/protocol/InstallLayout.h"
#include "common/protocol/UpdateAddress.h"
#include "common/protocol/UpdateManifest.h"
#include "common/text/CommandLine.h"
#include "updater/UpdateLog.h"

#include <ctime>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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

// Where an entry goes, when it is to be fetched at all; nothing for an entry that is passed over.
std::optional<text::Text> fetchDestination(const protocol::ManifestEntry& entry,
                                           const protocol::UpdateTarget& target) {
    if (protocol::isProgramKeyword(entry.fileName)) {
        const bool fetch = !entry.shortMd5.empty() && !entry.downloadUrl.empty() &&
                           fileDiffersFrom(target.programPath, entry.shortMd5);
        return fetch ? std::optional(target.programPath) : std::nullopt;
    }
    // A name from the network must never lead a write out of the unit's folder.
    if (!protocol::isFileNameInsideUnit(entry.fileName)) {
        return std::nullopt;
    }
    text::Text destination = target.baseFolder + entry.fileName;
    const bool fetch = os::fileExists(destination) ? !entry.shortMd5.empty() && !entry.downloadUrl.empty() &&
                                                         fileDiffersFrom(destination, entry.shortMd5)
                                                   : !entry.downloadUrl.empty();
    return fetch ? std::optional(std::move(destination)) : std::nullopt;
}

// Downloaded content that may be written: something came, and its short digest is the entry's, if
// the entry names one.
bool mayWrite(const text::Bytes& content, const protocol::ManifestEntry& entry) {
    return !content.empty() && (entry.shortMd5.empty() || !differsFrom(content, entry.shortMd5));
}

// The update of one unit once the manifest has come.
class UnitUpdate {
public:
    UnitUpdate(const RunServices& services, text::Text folder, text::Text runTarget,
               protocol::UpdateTarget target)
        : m_services(services), m_folder(std::move(folder)), m_runTarget(std::move(runTarget)),
          m_target(std::move(target)) {
        m_downloadServices.notify = [this](const text::Text& message) { m_services.view.notify(message); };
    }

    // As the manifest says, each fetched file written as soon as it has come.
    void applyPlain(const protocol::UpdateManifest& manifest) {
        for (const protocol::ManifestEntry& entry : manifest.entries) {
            const std::optional<text::Text> destination = fetchDestination(entry, m_target);
            if (!destination) {
                continue;
            }
            const text::Bytes content = fetch(manifest, entry);
            makeUnitFolder();
            if (mayWrite(content, entry)) {
                // Atomic replacement: a program that is killed here leaves the old file, never half a new
                // one.
                os::writeFile(*destination, content);
            }
        }
    }

    // Every file fetched and checked against its signed size and SHA-256 before the first is written,
    // so that one file that does not match leaves the whole unit as it was.
    void applySigned(const protocol::VerifiedManifest& verified) {
        const protocol::UpdateManifest manifest = protocol::parseManifest(verified.signedPart);
        const std::vector<std::optional<protocol::FileCheck>> checks =
            protocol::parseFileChecks(verified.signedPart);
        std::vector<std::pair<text::Text, text::Bytes>> writes;
        for (std::size_t i = 0; i < manifest.entries.size(); ++i) {
            const protocol::ManifestEntry& entry = manifest.entries[i];
            std::optional<text::Text> destination = fetchDestination(entry, m_target);
            if (!destination) {
                continue;
            }
            if (!checks[i]) {
                refuse(protocol::Refusal::FileMismatch, entry.fileName + " (no SHA-256 and size)");
                return;
            }
            text::Bytes content = fetch(manifest, entry);
            // A failed download has been reported already and leaves the file as it is, as ever.
            if (content.empty()) {
                continue;
            }
            if (!mayWrite(content, entry) || !protocol::matchesFileCheck(content, *checks[i])) {
                refuse(protocol::Refusal::FileMismatch, entry.downloadUrl);
                return;
            }
            writes.emplace_back(std::move(*destination), std::move(content));
        }
        if (!writes.empty()) {
            makeUnitFolder();
        }
        for (const auto& [destination, content] : writes) {
            os::writeFile(destination, content);
        }
    }

    void refuse(protocol::Refusal refusal, std::string_view what) const {
        m_services.view.showRefusal(refusal);
        const std::string_view reason = protocol::refusalText(refusal);
        log(what, "refused, " + os::utf8ToGbk(reason).value_or(std::string(reason)));
    }

    void log(std::string_view what, std::string_view outcome) const {
        if (m_services.log) {
            m_services.log(updateLogLine(std::time(nullptr), m_runTarget, what, outcome));
        }
    }

private:
    text::Bytes fetch(const protocol::UpdateManifest& manifest, const protocol::ManifestEntry& entry) {
        UpdateView& view = m_services.view;
        view.showFileName(entry.fileName);
        view.showVersion(manifest.versionText);
        view.showDigest(entry.shortMd5);
        view.replaceProgressText(manifest.messageText);
        const http::ProgressCallback showProgress = [&view](std::int32_t contentLength, std::int32_t received,
                                                            std::int32_t elapsedMs, std::int32_t sinceStart) {
            view.setProgress(http::progressPosition(contentLength, received, elapsedMs, sinceStart));
        };
        return m_services.transport.download(entry.downloadUrl, showProgress, m_downloadServices);
    }

    // Also for "pt", which leaves an empty "app\pt" folder behind: the launcher has always done so.
    void makeUnitFolder() const {
        protocol::makeFolders(m_folder + "\\" + text::Text(protocol::applicationsFolderName) + "\\" +
                              m_runTarget);
    }

    const RunServices& m_services;
    text::Text m_folder;
    text::Text m_runTarget;
    protocol::UpdateTarget m_target;
    http::DownloadServices m_downloadServices;
};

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
    const text::Text address = protocol::manifestAddress(services.updateHost, runTarget);
    const text::Bytes body = services.transport.fetchPage(address);
    view.appendStep(RunStep::Analysing);
    const protocol::UpdateTarget target = protocol::updateTargetFor(folder, runTarget, programName);
    UnitUpdate update(services, folder, runTarget, target);

    if (!services.releaseKeys) {
        update.log(address, "unsigned updates");
        const protocol::UpdateManifest manifest = protocol::parseManifest(body);
        view.appendStep(RunStep::Updating);
        update.applyPlain(manifest);
    } else if (body.empty()) {
        // Nothing came: as for an unsigned manifest that did not come, the program starts as it is.
        update.log(address, "no manifest");
    } else {
        const protocol::AcceptedSequences sequences(folder + "\\" +
                                                    text::Text(protocol::acceptedSequencesFileName));
        const protocol::ManifestVerdict verdict = protocol::judgeManifest(
            body, *services.releaseKeys, runTarget, sequences.last(runTarget), std::time(nullptr));
        if (verdict.refusal != protocol::Refusal::None) {
            update.refuse(verdict.refusal, address);
        } else {
            sequences.accept(runTarget, verdict.manifest->facts.sequence);
            update.log(address, "accepted sequence " + std::to_string(verdict.manifest->facts.sequence));
            view.appendStep(RunStep::Updating);
            update.applySigned(*verdict.manifest);
        }
    }

    RunResult result;
    result.commandLine = text::composeCommandLine(target.programPath, protocol::handOverArgument);
    result.started = services.startProgram ? services.startProgram(result.commandLine)
                                           : os::startProgram(result.commandLine);
    return result;
}

} // namespace qiwu::updater
