// The update run of the updater: fetch the unit's manifest, bring every listed file up to date, start
// the unit's program. Runs on one worker thread; shows its progress through an UpdateView.
#pragma once

#include "common/protocol/ApplicationKey.h"
#include "common/state/StateStore.h"
#include "common/text/TextOps.h"
#include "updater/UpdateTransport.h"
#include "updater/UpdateView.h"

#include <functional>

namespace qiwu::updater {

// The run target that stands for the launcher itself rather than an application.
inline constexpr std::string_view launcherTarget = protocol::launcherKey;

// Where a run writes and what it starts afterwards.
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

// True when a manifest file name, appended to the unit's folder, stays inside it: no leading slash or
// backslash, no colon (a drive or a stream), no ".." piece, no zero byte, valid GBK.
bool isFileNameInsideUnit(std::string_view fileName);

// Creates every missing folder of path, one piece after the other from the root; a piece that cannot
// be created (or exists already) is passed over.
void makeFolders(std::string_view path);

struct RunServices {
    UpdateView& view;
    UpdateTransport& transport;
    state::StateStore& store;
    // The update server's host name, from the settings.
    text::Text updateHost;
    // Starts a program from a command line without waiting; os::startProgram when left empty.
    std::function<bool(std::string_view commandLine)> startProgram;
};

struct RunResult {
    // The command line the unit's program was started with; empty when the run started nothing.
    text::Text commandLine;
    bool started = false;
};

// One whole update run for the run target in the state file, in the current folder. Ends by starting
// the unit's program with "-ryx"; ending the process is left to the caller. A run target that is no
// application key (protocol::isApplicationKey), or a launcher run whose program name is not plain
// (isPlainProgramName), fetches, writes and starts nothing.
RunResult runUpdate(const RunServices& services);

} // namespace qiwu::updater
