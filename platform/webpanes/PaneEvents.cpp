#include "platform/webpanes/PaneEvents.h"

namespace qiwu::platform {

PaneDecision handlePaneEvent(PaneFlags& flags, const PaneElement& element, std::int64_t type,
                             PaneSource source, PaneRequestActions& actions) {
    const bool qualifies = type == paneEvent::click || (type == paneEvent::mouseMove && !flags.armed);
    if (qualifies) {
        flags.armed = true;
        if (flags.busy) {
            return PaneDecision::NoDecision;
        }
        flags.busy = true;
        if (element.name == "ryx" && source.standingIn) {
            if (type == paneEvent::click) {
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
    return type == paneEvent::wheel ? PaneDecision::Continue : PaneDecision::Stop;
}

} // namespace qiwu::platform
