// What the update run shows, as the run sees it. The run calls these from its worker thread in the
// order the user is to see the changes; the window behind them takes care of reaching its widgets.
// The run hands over what it knows (the step it is at, texts from the manifest in GBK, as they came
// from the network); the words around them are the view's own.
#pragma once

#include "common/protocol/ReleaseSignature.h"
#include "common/text/TextOps.h"

namespace qiwu::updater {

// The steps of a run that the progress text box tells of, one line each.
enum class RunStep { Initialising, Analysing, Updating };

class UpdateView {
public:
    virtual ~UpdateView() = default;
    // Adds the line of step at the end of the progress text box.
    virtual void appendStep(RunStep step) = 0;
    // Replaces the whole content of the progress text box with the manifest's message (GBK, lines
    // ending in CR LF).
    virtual void replaceProgressText(const text::Text& message) = 0;
    // Show the file being fetched: its manifest name, the manifest's version text and the file's short
    // digest, each GBK, behind the caption of its label.
    virtual void showFileName(const text::Text& fileName) = 0;
    virtual void showVersion(const text::Text& versionText) = 0;
    virtual void showDigest(const text::Text& shortMd5) = 0;
    // Moves the progress bar (range 0 to 10000).
    virtual void setProgress(int position) = 0;
    // Adds the reason why the update was refused at the end of the progress text box.
    virtual void showRefusal(protocol::Refusal refusal) = 0;
    // Adds why the new files were not installed (GBK) at the end of the progress text box.
    virtual void showFailure(const text::Text& reason) = 0;
    // Takes the window off the screen while the updated program is watched as it starts.
    virtual void hideWindow() = 0;
    // Tells the user that the new version failed to start and the previous one is back, and returns
    // once the user has seen it.
    virtual void tellRolledBack() = 0;
    // Tells the user that the program's files are half installed, so it was not started, and returns
    // once the user has seen it.
    virtual void tellUnitBroken() = 0;
    // Tells the user that the install was not made because another program holds the unit's file
    // fileName (GBK, as the manifest names it) open, and that the next start tries again; returns once
    // the user has seen it.
    virtual void tellFileBusy(const text::Text& fileName) = 0;
    // Shows a download failure to the user and returns once the user has closed it.
    virtual void notify(const text::Text& message) = 0;
};

} // namespace qiwu::updater
