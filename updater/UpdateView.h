// What the update run shows, as the run sees it. The run calls these from its worker thread in the
// order the user is to see the changes; the window behind them takes care of reaching its widgets.
#pragma once

#include "common/text/TextOps.h"

namespace qiwu::updater {

class UpdateView {
public:
    virtual ~UpdateView() = default;
    // Adds text (GBK, lines ending in CR LF) at the end of the progress text box.
    virtual void appendProgressText(const text::Text& text) = 0;
    // Replaces the whole content of the progress text box.
    virtual void replaceProgressText(const text::Text& text) = 0;
    // Replace the whole text of the file, version and digest labels.
    virtual void setFileLabel(const text::Text& text) = 0;
    virtual void setVersionLabel(const text::Text& text) = 0;
    virtual void setDigestLabel(const text::Text& text) = 0;
    // Moves the progress bar (range 0 to 10000).
    virtual void setProgress(int position) = 0;
    // Shows a download failure to the user and returns once the user has closed it.
    virtual void notify(const text::Text& message) = 0;
};

} // namespace qiwu::updater
