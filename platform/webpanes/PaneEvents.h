// What the two catalogue panes' element events ask of the launcher: starting or adding an application
// (an element named "ryx"), and the purchase page (an element named "ryxpay"). The decision is kept
// over plain values, so it can be checked without a browser.
#pragma once

#include "common/text/TextOps.h"

namespace qiwu::platform {

// The type codes a pane reports with an element event; of the type Qt streams as a 64-bit integer,
// for the pane's signal that carries them.
enum class PaneEventType : long long {
    Click = -600,
    DoubleClick = -601,
    ButtonDown = -605,
    MouseMove = -606,
    ButtonUp = -607,
    Wheel = 1033,
    ContextMenu = 1023,
    Scroll = 1014,
    Entering = 0x80010008,
    Leaving = 0x80010009,
    Focus = 0x80010001,
    FocusLoss = 0x80010000,
    SelectionStart = 0x8001000C,
};

// Continue: the event goes on; Stop: its default action in the page is cancelled; NoDecision: the
// pane lets it go on.
enum class PaneDecision { Continue, Stop, NoDecision };

// The element an event happened on: its id and its name, empty when missing. GBK.
struct PaneElement {
    text::Text id;
    text::Text name;
};

// The launcher's two flags over both panes. armed: a pane event has qualified since the online
// catalogue was last opened, so a mouse move no longer counts as a click. busy: a pane request is
// being handled; since a start request lets waiting events run, another pane event can arrive in it.
struct PaneFlags {
    bool armed = false;
    bool busy = false;
};

// What a qualifying pane event can set off.
class PaneRequestActions {
public:
    virtual ~PaneRequestActions() = default;
    virtual void requestStart(const text::Text& key) = 0;
    virtual void fillCatalogue() = 0;
    // Opens the purchase window on the payment page.
    virtual void openPurchase() = 0;
    // Tells the user that applications cannot be added or started while the site cannot be reached.
    virtual void tellSiteOffline() = 0;
};

// The pane an event comes from.
struct PaneSource {
    // The catalogue pane may open the purchase window; the featured list may not.
    bool purchaseAllowed = false;
    // The pane shows a stand-in (a saved copy or the notice), not a page the site gave now.
    bool standingIn = false;
};

// One element event of a pane. A click, or a mouse move while not armed, qualifies and arms; unless a
// request is busy (NoDecision, nothing done), "ryx" starts the application named by the element's id
// and refills the catalogue, and "ryxpay" opens the purchase window when the source allows it. Names
// are compared byte for byte. Every event but the wheel is then stopped, so a link is not followed.
// A stand-in starts and adds nothing, whatever its elements are called (a saved copy is whatever the
// network gave once): a click on "ryx" there tells the user that the site cannot be reached, and a
// qualifying mouse move only arms.
PaneDecision handlePaneEvent(PaneFlags& flags, const PaneElement& element, PaneEventType type,
                             PaneSource source, PaneRequestActions& actions);

} // namespace qiwu::platform
