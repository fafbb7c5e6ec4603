#include "platform/bootstrap/FetchUpdater.h"

#include "common/os/Encoding.h"
#include "common/protocol/AcceptedSequences.h"
#include "common/protocol/InstallLayout.h"
#include "common/protocol/MirrorChoice.h"
#include "common/protocol/UpdateAddress.h"
#include "common/protocol/UpdateManifest.h"
#include "platform/bootstrap/StagedUpdater.h"

#include <ctime>
#include <optional>
#include <vector>

namespace qiwu::platform {

namespace {

// What the updater must be, when release keys are configured; nothing when the manifest is refused.
struct SignedUpdater {
    text::Text manifest;
    protocol::FileCheck check;
};

std::optional<SignedUpdater> verifiedUpdaterManifest(const FetchServices& services, const text::Bytes& body) {
    const protocol::AcceptedSequences sequences(services.folder + "\\" +
                                                text::Text(protocol::acceptedSequencesFileName));
    const protocol::ManifestVerdict verdict =
        protocol::judgeManifest(body, *services.releaseKeys, protocol::updaterUnit,
                                sequences.last(protocol::updaterUnit), std::time(nullptr));
    if (verdict.refusal != protocol::Refusal::None || !verdict.manifest->facts.updaterFile) {
        return std::nullopt;
    }
    // Written without its record, the updater would leave the way open to an older one.
    if (!sequences.accept(protocol::updaterUnit, verdict.manifest->facts.sequence)) {
        return std::nullopt;
    }
    return SignedUpdater{text::Text(verdict.manifest->signedPart), *verdict.manifest->facts.updaterFile};
}

// Streams the updater into place (see StagedUpdater.h); true when what came is not what the manifest
// names. By the time it returns nothing of a download that was not placed is left.
// The address the manifest names comes first, then the same path on the other mirrors.
bool streamedAmiss(const FetchServices& services, const protocol::UpdaterEntry& entry,
                   const std::optional<protocol::FileCheck>& check, const std::vector<text::Text>& mirrors) {
    const std::vector<text::Text> addresses = protocol::addressesOnMirrors(entry.downloadUrl, mirrors);
    StagedUpdater staged(services.folder, entry.shortMd5, check);
    if (!staged.open()) {
        return false;
    }
    const http::StreamResult result =
        http::streamFromMirrors(addresses, [&](const text::Text& address, bool last) {
            http::DownloadServices downloadServices;
            downloadServices.notify = last ? services.notify : [](const text::Text&) {};
            return services.transport.stream(address, staged, 0, services.showProgress, downloadServices);
        });
    if (result.outcome != http::StreamOutcome::Done) {
        return staged.tooLong();
    }
    return staged.place() == UpdaterVerdict::Mismatch;
}

// Fetches the updater and writes it when it may be written.
void fetchAndWrite(const FetchServices& services) {
    const std::vector<text::Text> hosts =
        protocol::mirrorOrder(services.folder, protocol::updateHosts(services.updateHost));
    http::MirroredPage answer = http::fetchFromMirrors(
        services.transport, hosts,
        [](const text::Text& host) { return protocol::updaterManifestAddress(host); }, {});
    const text::Bytes& body = answer.page.body;
    if (body.empty()) {
        // Nothing will start after this: the user is told why, and what to do.
        if (services.notify) {
            services.notify(os::utf8ToGbk("未能从更新服务器取得更新程序 up.ryx，本程序这次无法启动。\n"
                                          "请检查网络连接后重新打开本程序；如仍然失败，请联系客服。")
                                .value_or(""));
        }
        return;
    }
    std::optional<SignedUpdater> signedUpdater;
    if (services.releaseKeys) {
        signedUpdater = verifiedUpdaterManifest(services, body);
        if (!signedUpdater) {
            return;
        }
    }
    const text::Text manifest = signedUpdater ? signedUpdater->manifest : text::asText(body);
    const std::optional<protocol::UpdaterEntry> entry = protocol::parseUpdaterManifest(manifest);
    if (!entry) {
        return;
    }
    const std::optional<protocol::FileCheck> check =
        signedUpdater ? std::optional(signedUpdater->check) : std::nullopt;
    if (hosts.size() > 1) {
        protocol::rememberMirror(services.folder, answer.host);
    }
    if (streamedAmiss(services, *entry, check, hosts.size() > 1 ? hosts : std::vector<text::Text>{}) &&
        services.reportDigestMismatch) {
        services.reportDigestMismatch();
    }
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
