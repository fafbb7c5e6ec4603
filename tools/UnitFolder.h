// Reads a unit's folder for its manifest: every file below it, with its Windows-form relative path and
// short digest.
#pragma once

#include "common/protocol/UpdateManifest.h"

#include <filesystem>
#include <vector>

namespace qiwu::tools {

// The tools speak of releases in the manifest's own terms.
using protocol::Checked;
using protocol::ReleaseFile;
using protocol::ReleaseTexts;

// Whether each file also gets its size and SHA-256, which only a signed manifest carries.
enum class FileChecks { Without, With };

// The files below folder (a native path), sub-folders included, in no particular order; the file at
// skip, if it lies inside, is left out (the manifest itself may be written into the unit folder).
// Fails for a folder that is missing or cannot be listed, a file that cannot be read, a name without a
// GBK form, a link to a folder (never followed, so a release cannot loop or reach outside) and anything
// that is neither a file nor a folder, so that no file silently drops out of a release.
Checked<std::vector<ReleaseFile>> scanUnitFolder(const std::filesystem::path& folder,
                                                 const std::filesystem::path& skip = {},
                                                 FileChecks checks = FileChecks::Without);

// One file: relativePath (Windows form) with the short digest of the content of file (native) and,
// if asked for, its check.
Checked<ReleaseFile> describeFile(const std::filesystem::path& file, text::Text relativePath,
                                  FileChecks checks = FileChecks::Without);

} // namespace qiwu::tools
