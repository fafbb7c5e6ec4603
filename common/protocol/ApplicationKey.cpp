#include "common/protocol/ApplicationKey.h"

#include <algorithm>

namespace qiwu::protocol {

namespace {

// Spelled out rather than std::isalnum, whose answer for bytes above 0x7F depends on the locale.
constexpr bool isKeyCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

} // namespace

bool isApplicationKey(std::string_view key) {
    return !key.empty() && key.size() <= maxApplicationKeyLength &&
           std::all_of(key.begin(), key.end(), isKeyCharacter);
}

} // namespace qiwu::protocol
