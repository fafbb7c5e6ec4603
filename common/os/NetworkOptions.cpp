/*
 * Keeps one process-wide set of options behind a mutex: a write replaces the whole set and a read
 * returns a copy, so no caller holds a reference into the shared state.
 */
#include "common/os/NetworkOptions.h"

#include <mutex>

namespace qiwu::os {

namespace {

std::mutex& optionsMutex() {
    static std::mutex mutex;
    return mutex;
}

NetworkOptions& currentOptions() {
    static NetworkOptions options;
    return options;
}

} // namespace

void setNetworkOptions(NetworkOptions options) {
    const std::lock_guard lock(optionsMutex());
    currentOptions() = std::move(options);
}

NetworkOptions networkOptions() {
    const std::lock_guard lock(optionsMutex());
    return currentOptions();
}

text::Text proxyForDisplay(std::string_view proxy) {
    const std::size_t schemeEnd = proxy.find("://");
    const std::size_t userStart = schemeEnd == std::string_view::npos ? 0 : schemeEnd + 3;
    const std::size_t at = proxy.rfind('@');
    if (at == std::string_view::npos || at < userStart) {
        return text::Text(proxy);
    }
    const std::size_t colon = proxy.find(':', userStart);
    if (colon == std::string_view::npos || colon > at) {
        return text::Text(proxy);
    }
    return text::Text(proxy.substr(0, colon + 1)) + "***" + text::Text(proxy.substr(at));
}

} // namespace qiwu::os
