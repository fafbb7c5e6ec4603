#include "updater/PatchedFile.h"

#include "common/delta/DeltaPatch.h"
#include "common/os/FileSystem.h"
#include "updater/StagedFile.h"

namespace qiwu::updater {
namespace {

// The patch is applied from its staged file, then removed whatever became of it.
class StagedPatch {
public:
    explicit StagedPatch(const text::Text& path) : m_path(path) {}
    ~StagedPatch() { os::removeFile(m_path); }
    StagedPatch(const StagedPatch&) = delete;
    StagedPatch& operator=(const StagedPatch&) = delete;

private:
    const text::Text& m_path;
};

std::string_view patchOutcomeText(delta::PatchOutcome outcome) {
    switch (outcome) {
    case delta::PatchOutcome::Applied:
        return "applied";
    case delta::PatchOutcome::Malformed:
        return "the patch is malformed or not for the installed file";
    case delta::PatchOutcome::ReadFailed:
        return "the installed file or the patch could not be read";
    case delta::PatchOutcome::WriteFailed:
        return "the new file could not be staged";
    }
    return "";
}

} // namespace

PatchedFile stageFromPatch(const PatchRoute& route, const PatchDownload& download) {
    if (route.patch.patch.size >= route.check.size) {
        return {std::nullopt, "the patch is not smaller than the file"};
    }
    const StagedPatch removedAfterwards(route.patchPath);
    StagedFile patchFile(route.patchPath, {}, route.patch.patch);
    if (!patchFile.open()) {
        return {std::nullopt, "the patch could not be staged, " + patchFile.failure()};
    }
    if (download(route.patch.address, patchFile).outcome != http::StreamOutcome::Done) {
        patchFile.abandon();
        return {std::nullopt, "the patch could not be downloaded"};
    }
    if (patchFile.finish() != StagedVerdict::Good) {
        return {std::nullopt, "the patch does not match its size and SHA-256"};
    }

    const std::optional<os::ReadableFile> installed = os::ReadableFile::open(route.installedPath);
    const std::optional<std::uint64_t> installedSize = os::fileSize(route.installedPath);
    const std::optional<os::ReadableFile> patch = os::ReadableFile::open(route.patchPath);
    if (!installed || !installedSize || !patch) {
        return {std::nullopt, "the installed file or the patch could not be opened"};
    }
    StagedFile target(route.stagedPath, route.shortMd5, route.check);
    if (!target.open() || !target.begin(0)) {
        return {std::nullopt, "the new file could not be staged, " + target.failure()};
    }
    const delta::PatchOutcome outcome =
        delta::applyPatch({*installed, *installedSize}, {*patch, route.patch.patch.size},
                          [&](std::string_view piece) { return target.write(piece); });
    // Finished in any case: a content cut short or wrong is refused by its check and removed.
    const StagedVerdict verdict = target.finish();
    if (outcome != delta::PatchOutcome::Applied) {
        os::removeFile(route.stagedPath);
        return {std::nullopt, std::string(patchOutcomeText(outcome))};
    }
    if (verdict != StagedVerdict::Good) {
        os::removeFile(route.stagedPath);
        return {std::nullopt, "the patched file does not match the entry's size and SHA-256"};
    }
    return {target.shortMd5(), {}};
}

} // namespace qiwu::updater
