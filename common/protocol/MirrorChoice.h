// An update server and its mirrors ("update_host" listing several hosts, see updateHosts): a run asks
// the one that answered the last run first, so that a server that is down costs its wait once, not
// at every start. That host is kept beside the programs in "release.mirror", one line "host=HOST".
#pragma once

#include "common/text/TextOps.h"

#include <vector>

namespace qiwu::protocol {

// The hosts in the order a run asks them: the recorded one first while it is still listed, then the
// others in their listed order.
std::vector<text::Text> mirrorOrder(const text::Text& installFolder, std::vector<text::Text> hosts);

// Records host as the one that answered, under the lock of the records beside the programs
// (changeUnitRecords); writes only when it changed. False when it could not be written.
bool rememberMirror(const text::Text& installFolder, const text::Text& host);

} // namespace qiwu::protocol
