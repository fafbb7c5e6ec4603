#include "updater/RolloutDraw.h"

#include "common/os/FileSystem.h"
#include "common/protocol/InstallLayout.h"
#include "common/protocol/ReleaseSignature.h"
#include "common/protocol/UnitRecords.h"
#include "common/protocol/UpdateManifest.h"

#include <optional>
#include <random>
#include <string_view>

namespace qiwu::updater {

namespace {

constexpr std::string_view drawName = "draw";
constexpr std::uint32_t drawCount = 100;

std::optional<std::uint32_t> drawIn(const protocol::UnitRecords& records) {
    const auto found = records.find(drawName);
    if (found == records.end()) {
        return std::nullopt;
    }
    const std::optional<std::uint64_t> draw = protocol::parseWholeNumber(found->second);
    if (!draw || *draw >= drawCount) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(*draw);
}

} // namespace

RolloutTurn rolloutTurn(const text::Text& installFolder, std::uint32_t percent) {
    if (percent >= protocol::fullRollout) {
        return {};
    }
    const text::Text path = installFolder + "\\" + text::Text(protocol::rolloutDrawFileName);
    std::optional<std::uint32_t> draw;
    const bool kept = protocol::changeUnitRecords(path, [&](protocol::UnitRecords& records) {
        draw = drawIn(records);
        if (draw) {
            return false;
        }
        // A draw that is not one of ours (a hand-edited file) is drawn anew.
        std::random_device random;
        draw = std::uniform_int_distribution<std::uint32_t>(0, drawCount - 1)(random);
        records[std::string(drawName)] = std::to_string(*draw);
        return true;
    });
    const std::string share = "rollout " + std::to_string(percent) + " %";
    if (!kept || !draw) {
        return {true, share + ", no draw kept (" + std::string(protocol::rolloutDrawFileName) + ": " +
                          os::lastErrorText() + "): taken"};
    }
    const bool taken = *draw < percent;
    return {taken, share + ", draw " + std::to_string(*draw) + (taken ? ": taken" : ": held back")};
}

} // namespace qiwu::updater
