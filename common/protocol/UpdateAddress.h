// Where the update server publishes its manifests. The setting "update_host" names the server; the
// maker's servers answer plain HTTP on port 8080, and a host that carries a port of its own
// ("127.0.0.1:18080") keeps it, so a local server may listen wherever it finds room. A host given as
// "https://host[:port]" is reached over HTTPS instead, on port 443 unless it names one.
#pragma once

#include "common/text/TextOps.h"

#include <optional>
#include <string_view>
#include <vector>

namespace qiwu::protocol {

// The hosts of an "update_host" that lists an update server and its mirrors, comma-separated, in their
// order; blanks around each and empty pieces are dropped, so a single host is a list of one.
std::vector<text::Text> updateHosts(std::string_view setting);

// The same file on another update server: address (an absolute http or https address) with its
// scheme, host and port replaced by those of updateServerAddress(updateHost). Nothing for an address
// of no such form.
std::optional<text::Text> onOtherServer(std::string_view address, std::string_view updateHost);

// Where a file may be had: address first, then the same path on each of hosts in turn, each address
// once.
std::vector<text::Text> addressesOnMirrors(std::string_view address, const std::vector<text::Text>& hosts);

// The port of the update server when "update_host" names none.
inline constexpr std::string_view defaultUpdatePort = "8080";

// "http://<host>:8080" for a bare host, "http://<host>:<port>" for a host that ends in ":" and 1 to 5
// digits; "https://<host>[:<port>]" as given for a host with that scheme (any case, without a trailing
// "/"), and a host with an "http://" scheme is read as the bare host.
text::Text updateServerAddress(std::string_view updateHost);

// The manifest of a unit: "<server>/app/1.txt" for the launcher ("pt"), otherwise
// "<server>/app/<runTarget>/1.txt" with the run target percent-encoded as one path piece.
text::Text manifestAddress(std::string_view updateHost, std::string_view runTarget);

// The updater's own manifest, "<server>/app/up/1.txt".
text::Text updaterManifestAddress(std::string_view updateHost);

} // namespace qiwu::protocol
