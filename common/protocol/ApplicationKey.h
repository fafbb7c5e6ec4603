// The rule for an application key, which the launcher and the updater must agree on. A key names an
// application in section "jb" and as the run target of the state file, and becomes a folder under
// "app", a program file name and a piece of the update server's address; it also comes from the
// maker's web pages. Only keys that are safe in every one of those places pass.
#pragma once

#include <cstddef>
#include <string_view>

namespace qiwu::protocol {

// The run target and the "jb" key that stand for the launcher itself.
inline constexpr std::string_view launcherKey = "pt";
inline constexpr std::size_t maxApplicationKeyLength = 64;

// True when key is 1 to 64 bytes of ASCII letters, digits, "_" or "-" and whole GBK double-byte
// characters (lead byte 0x81 to 0xFE, trail byte 0x80 to 0xFE, or 0x40 to 0x7E where that byte is
// itself a letter or "_"), so that an application whose program file has a Chinese name can start.
// The launcher's keyword "pt" has the same form, so the one rule serves every run target. Everything
// else (empty, ".", a separator, "%", a quote, a bracket, a lone lead byte, a character whose trail
// byte reads as a backslash or other ASCII punctuation, a pair the code page leaves unassigned) is no
// key.
bool isApplicationKey(std::string_view key);

} // namespace qiwu::protocol
