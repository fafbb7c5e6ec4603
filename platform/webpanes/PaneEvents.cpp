#include "platform/webpanes/PaneEvents.h"

namespace qiwu::platform {

PaneDecision handlePaneEvent(PaneFlags& flags, const PaneElement& element, PaneEventType type,
                             PaneSource source, PaneRequestActions& actions) {
    const bool qualifies = type == PaneEventType::Click || (type == PaneEventType::MouseMove && !flags.armed);
    if (qualifies) {
        flags.armed = true;
        if (flags.busy) {
            return PaneDecision::NoDecision;
        }
        flags.busy = true;
        if (element.name == "ryx" && source.standingIn) {
            if (type == PaneEventType::Click) {
                actions.tellSiteOffline();
            }
        } else if (element.name == "ryx") {
            actions.requestStart(element.id);
            actions.fillCatalogue();
        }
        if (source.purchaseAllowed && element.name == "ryxpay") {
            actions.openPurchase();
        }
        flags.busy = false;
    }
    return type == PaneEventType::Wheel ? PaneDecision::Continue : PaneDecision::Stop;
}

} // namespace qiwu::platform
