// The patches a release offers from the releases a maker kept: for every file whose content differs
// from the file of the same path in a previous release folder, the patch from that old content to the
// new, written into the patch folder under a name that carries both contents' SHA-256.
#pragma once

#include "common/protocol/ReleasePatches.h"
#include "tools/UnitFolder.h"

#include <filesystem>
#include <string>
#include <vector>

namespace qiwu::tools {

struct PatchSource {
    // The files of the release, with their checks, as the manifest lists them.
    const std::vector<ReleaseFile>& files;
    // The release folder they were read from.
    std::filesystem::path folder;
    // The file listed under the program's keyword, if any (its patches are offered under the keyword).
    text::Text programPath;
};

struct PatchTarget {
    // The folder the patch files are written into, and the address it is served at (ending in "/").
    std::filesystem::path folder;
    std::string baseUrl;
};

struct PatchSet {
    std::vector<protocol::ReleasePatch> patches;
    // One line per file for which no patch is offered although an old content differs, and why.
    std::vector<std::string> notes;
};

// Fails for a previous folder that cannot be read or a patch that cannot be made or written. A patch
// that would not be smaller than its file is not offered: the whole file costs no more.
Checked<PatchSet> writeReleasePatches(const PatchSource& release,
                                      const std::vector<std::filesystem::path>& previous,
                                      const PatchTarget& target);

} // namespace qiwu::tools
