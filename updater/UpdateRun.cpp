#include "updater/UpdateRun.h"

#include "common/http/RangedDownload.h"
#include "common/os/Encoding.h"
#include "common/os/FileSystem.h"
#include "common/os/Process.h"
#include "common/protocol/AcceptedSequences.h"
#include "common/protocol/ApplicationKey.h"
#include "common/protocol/InstallLayout.h"
#include "common/protocol/MirrorChoice.h"
#include "common/protocol/UpdateAddress.h"
#include "common/protocol/UpdateManifest.h"
#include "common/text/CommandLine.h"
#include "updater/FailedReleases.h"
#include "updater/InstallJournal.h"
#include "updater/KeptManifest.h"
#include "updater/PatchedFile.h"
#include "updater/RolloutDraw.h"
#include "updater/StagedFile.h"
#include "updater/StartWatch.h"
#include "updater/UnitCheck.h"
#include "updater/UpdateLog.h"

#include <algorithm>
#include <ctime>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qiwu::updater {

namespace {

// One file to fetch: the manifest's entry, where it goes and, for a signed manifest, what it must be.
struct PlannedFile {
    std::size_t index;
    const protocol::ManifestEntry* entry;
    text::Text destination;
    std::optional<protocol::FileCheck> check;
    // The SHA-256 of the file it replaces, when known: a patch from it may stand in for the download.
    text::Text installedSha256;
};

// The staged file's name: a signed entry's names its content, so that only a file of that very
// content is taken up again; another is fetched afresh every time.
text::Text stagedNameOf(const PlannedFile& file) {
    text::Text name = std::to_string(file.index);
    if (file.check) {
        name += "-" + file.check->sha256 + "-" + std::to_string(file.check->size);
    }
    return name + text::Text(stagedFileSuffix);
}

// The record of the sequences accepted in the install folder.
protocol::AcceptedSequences acceptedSequencesIn(const text::Text& folder) {
    return protocol::AcceptedSequences(folder + "\\" + text::Text(protocol::acceptedSequencesFileName));
}

// The update of one unit once the manifest has come: every file to fetch is staged and checked, and
// only when all of them are is the unit installed, all at once (see InstallJournal.h).
class UnitUpdate {
public:
    UnitUpdate(const RunServices& services, text::Text folder, text::Text runTarget,
               protocol::UpdateTarget target)
        : m_services(services), m_folder(std::move(folder)), m_runTarget(std::move(runTarget)),
          m_target(std::move(target)), m_install(m_target.baseFolder),
          m_failedReleases(m_folder + "\\" + text::Text(failedReleasesFileName)) {
        m_downloadServices.notify = [this](const text::Text& message) { m_services.view.notify(message); };
        // A patch that cannot be had costs only the whole download: the user is not told, the log is.
        m_patchDownloadServices.notify = [this](const text::Text& message) { log("patch", message); };
        m_quietDownloadServices.notify = [this](const text::Text& message) { log("mirror", message); };
    }

    // The patches a signed manifest offers, taken where an entry's installed content is one they start
    // from.
    void offerPatches(std::vector<protocol::ReleasePatch> patches) { m_patches = std::move(patches); }

    // The update server and its mirrors, in the order asked: a file that cannot be had at the address
    // the manifest names is asked for at the same path on each of them in turn.
    void useMirrors(std::vector<text::Text> hosts) { m_mirrors = std::move(hosts); }

    // checks and sequence: for a signed manifest, each entry's signed size and SHA-256 and the
    // manifest's sequence, already recorded as accepted; nothing for an unsigned one. True when new
    // files were installed.
    bool update(const protocol::UpdateManifest& manifest, const std::optional<SignedChecks>& checks,
                std::optional<std::uint64_t> sequence) {
        m_release = identifyRelease(manifest, sequence);
        // What the unit holds and which of its releases failed are looked at under its lock, so that a
        // run never plans from what another run on the unit is installing or putting back.
        if (!manifest.entries.empty()) {
            makeUnitFolder();
        }
        if (!holdUnit()) {
            return false;
        }
        // Another run on the unit may have accepted a later release since this manifest was judged.
        if (sequence && acceptedSequencesIn(m_folder).last(m_runTarget).value_or(0) > *sequence) {
            refuse(protocol::Refusal::Rollback, "sequence " + std::to_string(*sequence));
            return false;
        }
        if (m_failedReleases.failed(m_runTarget, m_release)) {
            log(failedReleaseValue(m_release), "this release failed to start before, not installed again");
            return false;
        }
        m_installed = stageAndInstall(manifest, checks);
        return m_installed;
    }

    // Starts the unit's program. After an install, the program is watched as it starts (see
    // StartWatch.h); when it fails, the previous version is put back and started instead.
    bool start(const text::Text& commandLine) {
        if (!holdUnit()) {
            m_services.view.tellUnitBroken();
            return false;
        }
        if (!m_installed || m_services.startProgram) {
            // Without an install the staging folder holds only parts for the next run to take up.
            if (m_installed) {
                m_install.commit();
            }
            return m_services.startProgram ? m_services.startProgram(commandLine)
                                           : os::startProgram(commandLine);
        }
        // The wait is the updater's own: the user sees the program, not the updater, while it starts.
        m_services.view.hideWindow();
        const std::int32_t handleBefore = m_services.store.getHandle(m_runTarget);
        std::optional<os::WatchedProgram> program = os::WatchedProgram::start(commandLine);
        const auto registered = [&] {
            const std::int32_t handle = m_services.store.getHandle(m_runTarget);
            return handle != 0 && handle != handleBefore;
        };
        const text::Text release = failedReleaseValue(m_release);
        if (program && watchStart(*program, registered, m_services.startWatch) == StartOutcome::Started) {
            m_install.commit();
            if (!m_failedReleases.forget(m_runTarget)) {
                log(failedReleasesFileName, "cannot be written, " + os::lastErrorText());
            }
            return true;
        }
        // Remembered first: a run that dies while putting the old files back leaves a journal that the
        // next run undoes, and that run must not fetch the release again.
        if (!m_failedReleases.record(m_runTarget, m_release)) {
            log(failedReleasesFileName,
                "cannot be written, " + os::lastErrorText() + ": the failed release will be tried again");
        }
        if (!m_install.undo()) {
            // The journal stays: the next run goes on putting the previous version back.
            log(release, "the new version failed to start, putting the previous one back failed");
            m_services.view.tellUnitBroken();
            return false;
        }
        log(release, "the new version failed to start, the previous one is back");
        const bool started = os::startProgram(commandLine);
        m_services.view.tellRolledBack();
        return started;
    }

private:
    bool stageAndInstall(const protocol::UpdateManifest& manifest,
                         const std::optional<SignedChecks>& checks) {
        std::vector<PlannedFile> planned;
        for (EntryToFetch& toFetch : entriesToFetch(manifest, m_target, m_runTarget, checks)) {
            const std::size_t i = toFetch.index;
            const protocol::ManifestEntry& entry = manifest.entries[i];
            if (checks && !(*checks)[i]) {
                refuse(protocol::Refusal::FileMismatch, entry.fileName + " (no SHA-256 and size)");
                return false;
            }
            // A file named twice is fetched as the last entry says.
            std::erase_if(planned,
                          [&](const PlannedFile& file) { return file.destination == toFetch.destination; });
            planned.push_back({i, &entry, std::move(toFetch.destination),
                               checks ? (*checks)[i] : std::nullopt, std::move(toFetch.installedSha256)});
        }
        if (planned.empty()) {
            // Parts that an earlier manifest's run left staged will never be taken up now.
            if (os::fileExists(m_install.stagingFolder()) && holdUnit()) {
                removeUnplannedStagedFiles(planned);
                os::removeFolder(m_install.stagingFolder());
            }
            return false;
        }
        protocol::makeFolders(m_install.stagingFolder());
        removeUnplannedStagedFiles(planned);

        std::vector<InstallFile> staged;
        for (const PlannedFile& file : planned) {
            std::optional<text::Text> shortMd5;
            if (!stage(manifest, file, shortMd5)) {
                removeStagedFilesBut(planned, file);
                return false;
            }
            if (shortMd5) {
                staged.push_back({file.destination.substr(m_target.baseFolder.size()), stagedNameOf(file),
                                  std::move(*shortMd5)});
            }
        }
        if (staged.empty()) {
            os::removeFolder(m_install.stagingFolder());
            return false;
        }
        if (const std::optional<InstallFailure> failure = m_install.install(std::move(staged))) {
            fail("install", failure->reason);
            if (failure->busyFile) {
                m_services.view.tellFileBusy(*failure->busyFile);
            }
            // An install whose undo failed as well leaves the unit half installed until a run finishes
            // the undo: its program must not start from it.
            m_unitBroken = m_install.unfinished();
            return false;
        }
        return true;
    }

public:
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

    // Something that could not be written or installed: the unit stays as it was, and the user and the
    // log hear why.
    void fail(std::string_view what, std::string_view reason) const {
        m_services.view.showFailure(text::Text(what) + ": " + text::Text(reason));
        log(what, "not installed, " + std::string(reason));
    }

private:
    // Fetches one file into the staging folder and checks it. True when the unit may still be
    // installed: shortMd5 then holds the staged content's digest, or nothing when nothing came.
    bool stage(const protocol::UpdateManifest& manifest, const PlannedFile& file,
               std::optional<text::Text>& shortMd5) {
        const text::Text stagedPath = m_install.stagingFolder() + stagedNameOf(file);
        if (std::optional<text::Text> patched = stageFromOfferedPatch(manifest, file, stagedPath)) {
            shortMd5 = std::move(patched);
            return true;
        }
        StagedFile stagedFile(stagedPath, file.entry->shortMd5, file.check);
        if (!stagedFile.open()) {
            fail(file.entry->fileName, stagedFile.failure());
            return false;
        }
        const http::StreamResult result = fetchFromAnyMirror(manifest, *file.entry, stagedFile);
        if (result.outcome == http::StreamOutcome::RangeRefused) {
            stagedFile.discard();
            // The server cannot go on from the part (another file now, or a range it will not serve):
            // asking again would fail the same way in every run.
            log(file.entry->downloadUrl, "the rest of the part staged before was not served, the part is "
                                         "thrown away and the next run fetches the file whole");
            return false;
        }
        if (result.outcome != http::StreamOutcome::Done) {
            stagedFile.abandon();
            if (result.outcome == http::StreamOutcome::SinkFailed && !stagedFile.failure().empty()) {
                fail(file.entry->fileName, stagedFile.failure());
            } else if (result.outcome == http::StreamOutcome::SinkFailed && file.check) {
                refuse(protocol::Refusal::FileMismatch, file.entry->downloadUrl);
            } else {
                // The user has been told already when the address could not be opened or the file was too
                // large.
                log(file.entry->downloadUrl, "download failed, nothing installed");
            }
            return false;
        }
        switch (stagedFile.finish()) {
        case StagedVerdict::Good:
            shortMd5 = stagedFile.shortMd5();
            return true;
        case StagedVerdict::Empty:
            return true;
        case StagedVerdict::Mismatch:
            if (file.check) {
                refuse(protocol::Refusal::FileMismatch, file.entry->downloadUrl);
            } else {
                log(file.entry->downloadUrl, "does not match its digest, nothing installed");
            }
            return false;
        case StagedVerdict::WriteFailed:
            fail(file.entry->fileName, stagedFile.failure());
            return false;
        }
        return false;
    }

    // The entry's content made from a patch the manifest offers for the file the unit holds, when there
    // is one and it works; nothing sends the run to the whole download. A part of the whole download
    // left by an earlier run is taken up instead.
    std::optional<text::Text> stageFromOfferedPatch(const protocol::UpdateManifest& manifest,
                                                    const PlannedFile& file, const text::Text& stagedPath) {
        if (!file.check || file.installedSha256.empty() || os::fileSize(stagedPath).value_or(0) > 0) {
            return std::nullopt;
        }
        const auto patch =
            std::find_if(m_patches.begin(), m_patches.end(), [&](const protocol::ReleasePatch& p) {
                return p.entryName == file.entry->fileName && p.fromSha256 == file.installedSha256;
            });
        if (patch == m_patches.end()) {
            return std::nullopt;
        }
        const PatchRoute route{*patch,
                               file.destination,
                               m_install.stagingFolder() + std::to_string(file.index) + "-patch" +
                                   text::Text(stagedFileSuffix),
                               stagedPath,
                               file.entry->shortMd5,
                               *file.check};
        const PatchedFile patched =
            stageFromPatch(route, [&](const std::string& address, http::ContentSink& sink) {
                return fetch(manifest, *file.entry, address, sink, 0, m_patchDownloadServices);
            });
        if (!patched.shortMd5) {
            log(patch->address, "patch not used, " + patched.failure + "; the whole file is fetched");
            return std::nullopt;
        }
        log(patch->address, "staged from the patch");
        return patched.shortMd5;
    }

    // The entry's file at its address, or, when that cannot be opened, at the same path on the other
    // mirrors in turn; only the last try tells the user that it failed.
    http::StreamResult fetchFromAnyMirror(const protocol::UpdateManifest& manifest,
                                          const protocol::ManifestEntry& entry, StagedFile& stagedFile) {
        return http::streamFromMirrors(
            protocol::addressesOnMirrors(entry.downloadUrl, m_mirrors),
            [&](const text::Text& address, bool last) {
                return fetch(manifest, entry, address, stagedFile, stagedFile.resumeOffset(),
                             last ? m_downloadServices : m_quietDownloadServices);
            },
            [this](const text::Text& address) { log(address, "not served, the next mirror is asked"); });
    }

    http::StreamResult fetch(const protocol::UpdateManifest& manifest, const protocol::ManifestEntry& entry,
                             std::string_view address, http::ContentSink& sink, std::uint64_t offset,
                             const http::DownloadServices& services) {
        UpdateView& view = m_services.view;
        view.showFileName(entry.fileName);
        view.showVersion(manifest.versionText);
        view.showDigest(entry.shortMd5);
        view.replaceProgressText(manifest.messageText);
        const http::ProgressCallback showProgress = [&view](std::int32_t contentLength, std::int32_t received,
                                                            std::int32_t elapsedMs, std::int32_t sinceStart) {
            view.setProgress(http::progressPosition(contentLength, received, elapsedMs, sinceStart));
        };
        return m_services.transport.stream(address, sink, offset, showProgress, services);
    }

    // After a failed staging nothing of the release stays but the part of a download that was cut off
    // (see StagedFile::abandon), for the next run to take up; the folder goes once it is empty.
    void removeStagedFilesBut(const std::vector<PlannedFile>& planned, const PlannedFile& failed) const {
        for (const PlannedFile& file : planned) {
            if (&file != &failed) {
                os::removeFile(m_install.stagingFolder() + stagedNameOf(file));
            }
        }
        os::removeFolder(m_install.stagingFolder());
    }

    // Takes the unit's install lock, waiting while another run works on the unit, and finishes what a
    // run that died left unfinished in it (which the start of this run may have left to the other).
    // False when the unit is half installed and can be neither completed nor undone.
    bool holdUnit() {
        if (!m_holding && os::fileExists(m_install.unitFolder())) {
            m_holding = true;
            m_lock = m_install.lock(os::FileLock::WhileHeld::Wait).lock;
            if (m_install.recover() == Recovery::Failed) {
                m_unitBroken = true;
                log(m_install.unitFolder(), "unfinished install could not be finished or undone");
            }
        }
        return !m_unitBroken;
    }

    // Staged files of an earlier manifest will not be taken up.
    void removeUnplannedStagedFiles(const std::vector<PlannedFile>& planned) const {
        const std::optional<std::vector<os::FolderEntry>> entries = os::listFolder(m_install.stagingFolder());
        for (const os::FolderEntry& entry : entries.value_or(std::vector<os::FolderEntry>{})) {
            const bool wanted = std::any_of(planned.begin(), planned.end(), [&](const PlannedFile& file) {
                return stagedNameOf(file) == entry.name;
            });
            if (!wanted && !entry.isFolder) {
                os::removeFile(m_install.stagingFolder() + entry.name);
            }
        }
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
    UnitInstall m_install;
    FailedReleases m_failedReleases;
    ReleaseIdentity m_release;
    bool m_installed = false;
    // Held from before the unit's journal is looked at until the run ends.
    std::optional<os::FileLock> m_lock;
    bool m_holding = false;
    bool m_unitBroken = false;
    http::DownloadServices m_downloadServices;
    http::DownloadServices m_patchDownloadServices;
    // For a try that another mirror follows: what it would tell the user goes to the log.
    http::DownloadServices m_quietDownloadServices;
    std::vector<text::Text> m_mirrors;
    std::vector<protocol::ReleasePatch> m_patches;
};

// The manifest as this run has it: as it came, or the copy kept from an earlier run when the server
// says it has not changed since (see KeptManifest.h).
struct FetchedManifest {
    text::Bytes body;
    http::PageValidators validators;
    bool kept = false;
    // The update server or mirror that answered, empty when none did, and the manifest's address there
    // (on the first host when none answered).
    text::Text host;
    text::Text address;
};

// Where a unit's manifest is asked for: the hosts in the order to ask them (protocol::mirrorOrder).
struct ManifestSource {
    http::UpdateTransport& transport;
    std::vector<text::Text> hosts;
    text::Text unit;
    text::Text unitFolder;
    const UnitUpdate& update;
};

FetchedManifest fetchManifest(const ManifestSource& source, bool askWithKept) {
    const std::optional<KeptManifest> kept =
        askWithKept ? loadKeptManifest(source.unitFolder, source.unit) : std::nullopt;
    const auto addressOn = [&](const text::Text& host) {
        return protocol::manifestAddress(host, source.unit);
    };
    http::MirroredPage answer = http::fetchFromMirrors(
        source.transport, source.hosts, addressOn, kept ? kept->validators : http::PageValidators{},
        [&](const text::Text& address, int status) {
            source.update.log(address,
                              (status == 0 ? std::string("no answer") : "status " + std::to_string(status)) +
                                  ", the next mirror is asked");
        });
    FetchedManifest fetched{std::move(answer.page.body), std::move(answer.page.validators), false,
                            answer.host,
                            source.hosts.empty() ? text::Text() : addressOn(source.hosts.front())};
    if (!answer.host.empty()) {
        fetched.address = addressOn(answer.host);
    }
    if (answer.page.notModified && kept) {
        fetched.body = kept->body;
        fetched.validators = kept->validators;
        fetched.kept = true;
    }
    return fetched;
}

// A partial rollout that this install is not in yet keeps the release the unit has, when the unit is
// whole; a unit that lacks a file (a fresh install among them) takes the release whatever its share.
bool heldBackByRollout(const protocol::ReleaseFacts& facts, std::string_view signedPart,
                       const protocol::UpdateTarget& target, const text::Text& folder,
                       const UnitUpdate& update) {
    if (facts.rolloutPercent >= protocol::fullRollout ||
        !holdsEveryEntry(protocol::parseManifest(signedPart), target)) {
        return false;
    }
    const RolloutTurn turn = rolloutTurn(folder, facts.rolloutPercent);
    update.log("sequence " + std::to_string(facts.sequence), turn.reason);
    return !turn.taken;
}

} // namespace

RunResult runUpdate(const RunServices& services) {
    // Before anything else: no program may start from a unit that a killed run left half installed.
    for (const RecoveredInstall& found : recoverUnfinishedInstalls(os::currentFolder())) {
        if (services.log) {
            services.log(updateLogLine(std::time(nullptr), "-", found.unitFolder,
                                       "unfinished install " + std::string(recoveryText(found.recovery))));
        }
    }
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
    const text::Text namedProgram =
        runTarget == protocol::launcherKey ? services.store.getProgramName() : text::Text{};
    if (!protocol::isPlainProgramName(namedProgram)) {
        return {};
    }
    // Nor may it name the settings, the state file or another file of the installation's own.
    const text::Text programName =
        runTarget == protocol::launcherKey ? protocol::launcherProgramName(namedProgram) : text::Text{};
    const text::Text folder = os::currentFolder();
    protocol::makeFolders(folder + "\\" + text::Text(protocol::applicationsFolderName));
    const protocol::UpdateTarget target = protocol::updateTargetFor(folder, runTarget, programName);
    UnitUpdate update(services, folder, runTarget, target);
    const ManifestSource source{services.transport,
                                protocol::mirrorOrder(folder, protocol::updateHosts(services.updateHost)),
                                runTarget, target.baseFolder, update};
    FetchedManifest fetched = fetchManifest(source, true);
    view.appendStep(RunStep::Analysing);
    const text::Text& address = fetched.address;
    if (source.hosts.size() > 1 && !fetched.host.empty()) {
        protocol::rememberMirror(folder, fetched.host);
        update.useMirrors(source.hosts);
    }
    if (fetched.kept) {
        update.log(address, "not modified, the kept copy is taken");
    }
    // What came is kept for the next run to ask with, once it has been taken as this run's manifest.
    const auto keep = [&] {
        if (!fetched.kept && !fetched.body.empty()) {
            saveKeptManifest(target.baseFolder, runTarget, {fetched.validators, fetched.body});
        }
    };

    if (!services.releaseKeys) {
        update.log(address, "unsigned updates");
        const protocol::UpdateManifest manifest = protocol::parseManifest(fetched.body);
        view.appendStep(RunStep::Updating);
        update.update(manifest, std::nullopt, std::nullopt);
        keep();
    } else if (fetched.body.empty()) {
        // Nothing came: as for an unsigned manifest that did not come, the program starts as it is.
        update.log(address, "no manifest");
    } else {
        const protocol::AcceptedSequences sequences = acceptedSequencesIn(folder);
        const auto judge = [&] {
            return protocol::judgeManifest(fetched.body, *services.releaseKeys, runTarget,
                                           sequences.last(runTarget), std::time(nullptr));
        };
        protocol::ManifestVerdict verdict = judge();
        if (verdict.refusal != protocol::Refusal::None && fetched.kept) {
            // The server's word that nothing changed does not vouch for the copy: it is thrown away, and
            // the manifest the server has now is judged instead.
            update.log(address, "the kept copy is refused, the manifest is fetched whole");
            forgetKeptManifest(target.baseFolder);
            fetched = fetchManifest(source, false);
            verdict = judge();
        }
        const std::uint64_t sequence = verdict.manifest ? verdict.manifest->facts.sequence : 0;
        if (verdict.refusal != protocol::Refusal::None) {
            update.refuse(verdict.refusal, address);
        } else if (heldBackByRollout(verdict.manifest->facts, verdict.manifest->signedPart, target, folder,
                                     update)) {
            // Not recorded as accepted: the same release is taken once its share reaches this install.
        } else if (!sequences.accept(runTarget, sequence)) {
            // Installed without its record, the release would leave the way open to an older one.
            update.fail(protocol::acceptedSequencesFileName, "cannot be written, " + os::lastErrorText());
        } else {
            update.log(address, "accepted sequence " + std::to_string(sequence));
            view.appendStep(RunStep::Updating);
            update.offerPatches(protocol::parseReleasePatches(verdict.manifest->signedPart));
            update.update(protocol::parseManifest(verdict.manifest->signedPart),
                          protocol::parseFileChecks(verdict.manifest->signedPart), sequence);
        }
        if (verdict.refusal == protocol::Refusal::None) {
            keep();
        }
    }

    RunResult result;
    result.commandLine = text::composeCommandLine(target.programPath, protocol::handOverArgument);
    result.started = update.start(result.commandLine);
    return result;
}

} // namespace qiwu::updater
