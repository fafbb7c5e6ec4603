/*
 * Turns the host setting into a server address and appends manifest paths to it. Both manifest
 * functions go through updateServerAddress, so scheme, port and trailing slashes are settled in
 * one place.
 */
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

bool startsWithScheme(std::string_view host, std::string_view scheme) {
    // Only the host is lowered, so scheme must be passed in lower case.
    return host.size() >= scheme.size() && text::lower(host.substr(0, scheme.size())) == scheme;
}

} // namespace

text::Text updateServerAddress(std::string_view updateHost) {
    constexpr std::string_view secure = "https://";
    constexpr std::string_view plain = "http://";
    // The manifest paths begin with "/", so a slash kept here would be doubled: "host//" becomes
    // "host".
    while (updateHost.size() > 1 && updateHost.back() == '/') {
        updateHost.remove_suffix(1);
    }
    if (startsWithScheme(updateHost, secure)) {
        // libcurl takes the scheme's own port, 443, when none is given.
        return text::Text(secure) + text::Text(updateHost.substr(secure.size()));
    }
    if (startsWithScheme(updateHost, plain)) {
        updateHost.remove_prefix(plain.size());
    }
    const text::Text host(updateHost);
    return text::Text(plain) + (carriesPort(updateHost) ? host : host + ":" + text::Text(defaultUpdatePort));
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
