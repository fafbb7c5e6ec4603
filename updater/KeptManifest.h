// The last manifest a unit accepted, kept with what its server said of its version (ETag,
// Last-Modified), so that the next run asks the server whether it changed instead of fetching it
// again: at every start of every install, nearly every answer would be the same bytes. A "304 Not
// Modified" brings the kept copy back, which is then judged exactly as if it had just come.
//
// The copy, "<unit>\.staging.manifest" beside the digest cache (no manifest name can reach it, see
// protocol::isFileNameInsideUnit), replaced as a whole (os::writeFile):
//   qiwu-manifest 1 UNIT          (UNIT: the run target the unit belongs to)
//   etag=VALUE
//   last-modified=VALUE
//                                 (an empty line)
//   the manifest's bytes as they came
// Each line ends in CR LF. A copy that is not wholly of this form, or of another unit, is not used:
// spoiling it costs one whole fetch, never a wrong install, since what it brings back is judged anew.
#pragma once

#include "common/http/UpdateTransport.h"
#include "common/text/TextOps.h"

#include <optional>
#include <string_view>

namespace qiwu::updater {

inline constexpr std::string_view keptManifestFileName = ".staging.manifest";

struct KeptManifest {
    http::PageValidators validators;
    text::Bytes body;

    bool operator==(const KeptManifest&) const = default;
};

text::Bytes composeKeptManifest(std::string_view unit, const KeptManifest& kept);
// Nothing for bytes that are not a whole copy of this form for unit, or one whose validators are
// both empty (nothing to ask with).
std::optional<KeptManifest> parseKeptManifest(std::string_view bytes, std::string_view unit);

// The copy of the unit whose folder (ending in a backslash) is given.
std::optional<KeptManifest> loadKeptManifest(const text::Text& unitFolder, std::string_view unit);
// Replaces the copy; one without validators removes it. False when it could not be written.
bool saveKeptManifest(const text::Text& unitFolder, std::string_view unit, const KeptManifest& kept);
void forgetKeptManifest(const text::Text& unitFolder);

} // namespace qiwu::updater
