#include "common/protocol/UpdateAddress.h"

#include "common/protocol/ApplicationKey.h"
#include "common/text/PercentEncoding.h"

#include <algorithm>

namespace qiwu::protocol {

namespace {

bool carriesPort(std::string_view host) {
    const std::size_t colon = host.rfind(':');
    if (colon == std::string_view::npos) {
        return false;
    }
    const std::string_view port = host.substr(colon + 1);
    return !port.empty() && port.size() <= 5 &&
           std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

text::Text updateServerAddress(std::string_view updateHost) {
    const text::Text host(updateHost);
    return "http://" + (carriesPort(updateHost) ? host : host + ":" + text::Text(defaultUpdatePort));
}

text::Text manifestAddress(std::string_view updateHost, std::string_view runTarget) {
    const text::Text path = runTarget == launcherKey ? text::Text("/app/1.txt")
                                                     : "/app/" + text::percentEncode(runTarget) + "/1.txt";
    return updateServerAddress(updateHost) + path;
}

text::Text updaterManifestAddress(std::string_view updateHost) {
    return updateServerAddress(updateHost) + "/app/up/1.txt";
}

} // namespace qiwu::protocol
