#include "platform/desktop/ProcessGlobals.h"

namespace qiwu::platform {

ProcessGlobals::~ProcessGlobals() {
    releaseGlobals();
}

void ProcessGlobals::releaseGlobals() {
    // A vector destroys its elements in no promised order; free them one by one, first kept first.
    for (std::unique_ptr<Holder>& object : m_objects) {
        object.reset();
    }
    m_objects.clear();
}

} // namespace qiwu::platform
