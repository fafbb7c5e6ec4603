/*
 * Builds the addresses that updates are fetched from, out of a host setting and a path.
 * updateServerAddress is the base of them: it turns a host into scheme, host and port, and the
 * manifest addresses and onOtherServer append a path to its result. addressesOnMirrors uses
 * onOtherServer to repeat one address on several hosts, in the form updateHosts splits from a
 * setting.
 */
#include "common/protocol/UpdateAddress.h"

#include "common/protocol/ApplicationKey.h"
#include "common/text/PercentEncoding.h"

#include <algorithm>

namespace qiwu::protocol {

namespace {

// Looks only at one to five digits after the last colon, not at their range. "[::1]" carries no
// port, since "1]" is not all digits.
bool carriesPort(std::string_view host) {
    const std::size_t colon = host.rfind(':');
    if (colon == std::string_view::npos) {
        return false;
    }
    const std::string_view port = host.substr(colon + 1);
    return !port.empty() && port.size() <= 5 &&
           std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Only host is lowered, so scheme must be passed in lower case.
bool startsWithScheme(std::string_view host, std::string_view scheme) {
    return host.size() >= scheme.size() && text::lower(host.substr(0, scheme.size())) == scheme;
}

} // namespace

text::Text updateServerAddress(std::string_view updateHost) {
    constexpr std::string_view secure = "https://";
    constexpr std::string_view plain = "http://";
    // Callers append paths that begin with "/", so a trailing slash would double it. The size test
    // leaves at least one character.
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

std::vector<text::Text> updateHosts(std::string_view setting) {
    std::vector<text::Text> hosts;
    for (const text::Text& piece : text::split(setting, ",")) {
        const std::size_t start = piece.find_first_not_of(' ');
        // A piece of nothing but blanks is dropped, so " a, ,b" gives "a" and "b".
        if (start != text::Text::npos) {
            hosts.push_back(piece.substr(start, piece.find_last_not_of(' ') - start + 1));
        }
    }
    return hosts;
}

std::optional<text::Text> onOtherServer(std::string_view address, std::string_view updateHost) {
    const std::size_t schemeEnd = address.find("://");
    // Without "://" the length is 0, since npos would take the whole address as the scheme.
    const std::string_view scheme = address.substr(0, schemeEnd == std::string_view::npos ? 0 : schemeEnd);
    if (schemeEnd == std::string_view::npos ||
        (text::lower(scheme) != "http" && text::lower(scheme) != "https")) {
        return std::nullopt;
    }
    const std::size_t pathStart = address.find('/', schemeEnd + 3);
    const std::string_view path =
        pathStart == std::string_view::npos ? std::string_view("/") : address.substr(pathStart);
    return updateServerAddress(updateHost) + text::Text(path);
}

std::vector<text::Text> addressesOnMirrors(std::string_view address, const std::vector<text::Text>& hosts) {
    std::vector<text::Text> addresses{text::Text(address)};
    for (const text::Text& host : hosts) {
        std::optional<text::Text> onHost = onOtherServer(address, host);
        // Duplicates are found by exact text. An address that is not http or https yields nothing
        // here, so the list holds only the original.
        if (onHost && std::find(addresses.begin(), addresses.end(), *onHost) == addresses.end()) {
            addresses.push_back(std::move(*onHost));
        }
    }
    return addresses;
}

text::Text manifestAddress(std::string_view updateHost, std::string_view runTarget) {
    // The launcher's manifest lies directly under "/app/"; other targets have a folder named by
    // their encoded key.
    const text::Text path = runTarget == launcherKey ? text::Text("/app/1.txt")
                                                     : "/app/" + text::percentEncode(runTarget) + "/1.txt";
    return updateServerAddress(updateHost) + path;
}

text::Text updaterManifestAddress(std::string_view updateHost) {
    return updateServerAddress(updateHost) + "/app/up/1.txt";
}

} // namespace qiwu::protocol
