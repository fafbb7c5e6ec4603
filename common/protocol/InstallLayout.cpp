#include "common/protocol/InstallLayout.h"

#include "common/os/Encoding.h"
#include "common/os/FileSystem.h"
#include "common/protocol/AcceptedSequences.h"
#include "common/protocol/ApplicationKey.h"
#include "common/protocol/ProgramLog.h"
#include "common/text/CommandLine.h"

#include <algorithm>
#include <optional>
#include <string>

namespace qiwu::protocol {

namespace {

// Checks on the UTF-8 form, where a backslash or slash byte is always a separator; in GBK it may be
// the second byte of a character.
std::optional<std::string> utf8Of(std::string_view gbkText) {
    if (gbkText.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    return os::gbkToUtf8(gbkText);
}

// Compares whole pieces: "a\..\b" yields "a" and then "..", which matches, while "a..b" is a
// single piece and does not.
bool hasParentPiece(std::string_view path) {
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find_first_of("\\/", start), path.size());
        if (path.substr(start, end - start) == "..") {
            return true;
        }
        start = end + 1;
    }
    return false;
}

// The staging folder and its lock belong to the updater; names match without regard to ASCII case, as
// paths do, and "." pieces name the folder they stand in.
bool startsInStagingFolder(std::string_view path) {
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find_first_of("\\/", start), path.size());
        const std::string_view piece = path.substr(start, end - start);
        if (!piece.empty() && piece != ".") {
            // The first piece that is neither empty nor "." decides: in ".\.Staging\x" the "." is
            // skipped and ".staging" matches, while "a\.staging" stops at "a".
            return text::lower(piece).starts_with(stagingFolderName);
        }
        start = end + 1;
    }
    return false;
}

// The name a system finds for name: Windows drops trailing dots and blanks, and both systems ignore
// ASCII letter case (see os::nativePath).
text::Text foundName(std::string_view name) {
    const std::size_t kept = name.find_last_not_of(". ");
    return text::lower(name.substr(0, kept == std::string_view::npos ? 0 : kept + 1));
}

} // namespace

text::Text launcherProgramName(std::string_view programName) {
    static constexpr std::string_view installationFiles[] = {
        settingsFileName,       stateFileName,      acceptedSequencesFileName, failedReleasesFileName,
        brandingFileName,       updaterFileName,    updaterLogFileName,        launcherLogFileName,
        applicationsFolderName, paneDataFolderName, rolloutDrawFileName,       mirrorRecordFileName,
    };
    const text::Text found = foundName(programName);
    const bool ours = found.empty() || found.starts_with(stagingFolderName) ||
                      std::find(std::begin(installationFiles), std::end(installationFiles), found) !=
                          std::end(installationFiles);
    return ours ? text::Text(launcherFileName) : text::Text(programName);
}

text::Text updaterCommandLine(std::string_view installFolder) {
    return text::composeCommandLine(text::Text(installFolder) + "\\" + text::Text(updaterFileName),
                                    handOverArgument);
}

UpdateTarget updateTargetFor(std::string_view currentFolder, std::string_view runTarget,
                             std::string_view programName) {
    const text::Text folder(currentFolder);
    if (runTarget == launcherKey) {
        return {folder + "\\", folder + "\\" + text::Text(programName)};
    }
    const text::Text key(runTarget);
    const text::Text base = folder + "\\" + text::Text(applicationsFolderName) + "\\" + key + "\\";
    return {base, base + key + text::Text(programFileSuffix)};
}

bool isPlainProgramName(std::string_view programName) {
    const auto utf8 = utf8Of(programName);
    if (!utf8) {
        return false;
    }
    const bool control = std::any_of(utf8->begin(), utf8->end(), [](char c) {
        // Bytes of multi-byte UTF-8 characters are negative where char is signed and would count
        // as below 0x20 without the cast.
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
    // Here ".." is refused anywhere, even in "a..b"; isFileNameInsideUnit refuses it only as a
    // whole piece.
    return !control && utf8->find_first_of("\\/:\"") == std::string::npos &&
           utf8->find("..") == std::string::npos;
}

bool isFileNameInsideUnit(std::string_view fileName) {
    const auto utf8 = utf8Of(fileName);
    if (!utf8) {
        return false;
    }
    if (!utf8->empty() && (utf8->front() == '\\' || utf8->front() == '/')) {
        return false;
    }
    return utf8->find(':') == std::string::npos && !hasParentPiece(*utf8) && !startsInStagingFolder(*utf8);
}

void makeFolders(std::string_view path) {
    const text::Text normalised = text::normalisePath(path);
    const text::TextList pieces = text::split(normalised, "\\");
    if (pieces.empty()) {
        os::createFolder(normalised);
        return;
    }
    text::Text prefix = pieces.front() + "\\";
    // The first piece is taken as the existing root: "C:\a\b" creates "C:\a", then "C:\a\b",
    // parents first.
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        os::createFolder(prefix + pieces[i]);
        prefix += pieces[i] + "\\";
    }
}

} // namespace qiwu::protocol
