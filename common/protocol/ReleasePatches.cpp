#include "common/protocol/ReleasePatches.h"

#include "common/protocol/FileDigest.h"

namespace qiwu::protocol {
namespace {

bool fitsField(std::string_view text) {
    return !text.empty() && text.find_first_of("|\r\n") == std::string_view::npos &&
           text.find('\0') == std::string_view::npos && text.find(patchesEndMarker) == std::string_view::npos;
}

} // namespace

std::string patchFileName(std::string_view fromSha256, std::string_view toSha256) {
    return std::string(fromSha256) + "-" + std::string(toSha256) + ".patch";
}

std::vector<ReleasePatch> parseReleasePatches(std::string_view signedPart) {
    std::vector<ReleasePatch> patches;
    const std::size_t start =
        signedPart.find(std::string(patchesStartMarker) + std::string(manifestLineBreak));
    if (start == std::string_view::npos) {
        return patches;
    }
    std::string_view lines = signedPart.substr(start + patchesStartMarker.size() + manifestLineBreak.size());
    while (!lines.empty()) {
        const std::size_t end = lines.find(manifestLineBreak);
        if (end == std::string_view::npos) {
            break;
        }
        const std::string_view line = lines.substr(0, end);
        lines.remove_prefix(end + manifestLineBreak.size());
        if (line == patchesEndMarker) {
            break;
        }
        const text::TextList fields = text::split(line, manifestFieldSeparator);
        const auto size = fields.size() == 5 ? parseWholeNumber(fields[3]) : std::nullopt;
        if (size && !fields[0].empty() && isSha256Hex(fields[1]) && isSha256Hex(fields[2]) &&
            checkBaseUrl(fields[4]).ok()) {
            patches.push_back({fields[0], fields[1], FileCheck{fields[2], *size}, fields[4]});
        }
    }
    return patches;
}

Checked<text::Text> composePatchesBlock(const std::vector<ReleasePatch>& patches) {
    if (patches.empty()) {
        return {};
    }
    text::Text block = std::string(patchesStartMarker) + std::string(manifestLineBreak);
    for (const ReleasePatch& patch : patches) {
        if (!fitsField(patch.entryName) || !isSha256Hex(patch.fromSha256) ||
            !isSha256Hex(patch.patch.sha256) || !fitsField(patch.address)) {
            return {{}, "the patch of " + patch.entryName + " cannot be listed in the manifest"};
        }
        for (const std::string_view field :
             {std::string_view(patch.entryName), std::string_view(patch.fromSha256),
              std::string_view(patch.patch.sha256)}) {
            block += std::string(field) + std::string(manifestFieldSeparator);
        }
        block += std::to_string(patch.patch.size) + std::string(manifestFieldSeparator) + patch.address +
                 std::string(manifestLineBreak);
    }
    return {block + std::string(patchesEndMarker) + std::string(manifestLineBreak), {}};
}

} // namespace qiwu::protocol
