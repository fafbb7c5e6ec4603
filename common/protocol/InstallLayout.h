// The install folder as the launcher, the updater and the tools agree on it: the names of its files
// and folders, where an update run writes, how the launcher and the updater start each other, and
// which names from the state file or a manifest may be written there.
#pragma once

#include "common/text/TextOps.h"

#include <string_view>

namespace qiwu::protocol {

// The folder under the install folder that holds one folder per installed application.
inline constexpr std::string_view applicationsFolderName = "app";
// The updater's program file, beside the launcher.
inline constexpr std::string_view updaterFileName = "up.ryx";
// The launcher's program file as it ships. The user may rename it; its present name is known only to
// the running launcher and to the state file.
inline constexpr std::string_view launcherFileName = "platform";
// An application's program file is its key followed by this.
inline constexpr std::string_view programFileSuffix = ".ryx";
// The branding file, beside the launcher or up to two folders above it.
inline constexpr std::string_view brandingFileName = "reg.ryx";
// The installation's settings, beside the programs.
inline constexpr std::string_view settingsFileName = "qiwu.ini";
// The state file both programs share, beside the programs.
inline constexpr std::string_view stateFileName = "ryxtx.ini";
// The updater's record of the releases whose program failed to start, beside the programs.
inline constexpr std::string_view failedReleasesFileName = "release.bad";
// The install's draw for staged rollouts (see updater/RolloutDraw.h), beside the programs.
inline constexpr std::string_view rolloutDrawFileName = "release.draw";
// Which mirror of the update server answered last (see MirrorChoice.h), beside the programs.
inline constexpr std::string_view mirrorRecordFileName = "release.mirror";
// The folder beside the programs that holds the launcher's browser panes' cache and saved pages.
inline constexpr std::string_view paneDataFolderName = "webpanes";

// The folder inside each unit's folder (for the launcher: beside the programs) where the updater
// stages a unit's new files, keeps the files they replace and the journal of an install.
inline constexpr std::string_view stagingFolderName = ".staging";

// Where the launcher's bootstrap streams the updater before it is checked and renamed to
// updaterFileName. Named like the staging folder, so that no manifest entry can reach it.
inline constexpr std::string_view updaterStagedFileName = ".staging.up.ryx";

// The one argument with which the launcher starts the updater and the updater starts the unit's
// program: the program so started knows it was handed over to, not started by the user.
inline constexpr std::string_view handOverArgument = "-ryx";

// The command line that starts the updater in installFolder with the hand-over argument; the path is
// quoted, as the folder may hold blanks.
text::Text updaterCommandLine(std::string_view installFolder);

// Where an update run writes and what it starts afterwards.
struct UpdateTarget {
    // The unit's folder, ending in a backslash; manifest file names are appended to it.
    text::Text baseFolder;
    // The unit's program: the launcher's program file, or the application's "<key>.ryx".
    text::Text programPath;

    bool operator==(const UpdateTarget&) const = default;
};

// For "pt" the current folder and the launcher's program named programName; for an application key
// t the folder "<currentFolder>\app\t\" and the program "t.ryx" in it.
UpdateTarget updateTargetFor(std::string_view currentFolder, std::string_view runTarget,
                             std::string_view programName);

// True when the launcher's program name from the state file names a file right in the install folder
// and can stand in a quoted command line: no backslash, slash, colon, "..", double quote or control
// character, no zero byte, valid GBK. It is a file name, not a key: the launcher's file may be renamed.
bool isPlainProgramName(std::string_view programName);

// The name an update run writes and starts the launcher's program under, from the state file's
// programName once it isPlainProgramName: that name, unless it is empty or names one of the
// installation's own files or folders that is no program (the settings, the state file, the
// records, the logs, the branding file, the updater, "app", the panes' folder, anything named like
// the staging folder); then launcherFileName, so that the launcher's download never replaces one of
// them. Names match as the systems find files: without regard to ASCII letter case, and with
// trailing dots and blanks dropped, as Windows drops them.
text::Text launcherProgramName(std::string_view programName);

// True when a manifest file name, appended to the unit's folder, stays inside it: no leading slash or
// backslash, no colon (a drive or a stream), no ".." piece, no zero byte, valid GBK, and not inside
// the unit's staging folder or its lock (a first piece that begins with ".staging").
bool isFileNameInsideUnit(std::string_view fileName);

// Creates every missing folder of path, one piece after the other from the root; a piece that cannot
// be created (or exists already) is passed over.
void makeFolders(std::string_view path);

} // namespace qiwu::protocol
