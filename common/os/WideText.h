// Texts at the Windows system calls: the wide (UTF-16) form the W functions take, converted from and
// to GBK (code page 936, whatever the process's ANSI code page is) and UTF-8. Windows build only.
#pragma once

#include "common/text/TextOps.h"

#include <optional>
#include <string>
#include <string_view>

namespace qiwu::os {

// The GBK code page: the programs' texts and paths are in it on every Windows, Chinese or not.
inline constexpr unsigned gbkCodePage = 936;

// nullopt for bytes that are not valid in the code page, and for a text that is too long.
std::optional<std::wstring> wideFromGbk(std::string_view gbk);
std::optional<std::wstring> wideFromUtf8(std::string_view utf8);
// nullopt for a wide text that holds a character the code page lacks, or a lone surrogate.
std::optional<text::Text> gbkFromWide(std::wstring_view wide);
std::optional<std::string> utf8FromWide(std::wstring_view wide);

// The full form of a wide path, as the system resolves it against the current folder; empty when it
// cannot.
std::wstring fullWidePath(const std::wstring& path);

// The system's message for an error code of GetLastError, in UTF-8, without a line end.
std::string systemErrorText(unsigned long error);

} // namespace qiwu::os
