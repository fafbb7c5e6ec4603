#include "common/os/Encoding.h"
#include "common/os/WideText.h"

#include <algorithm>
#include <climits>
#include <windows.h>

namespace qiwu::os {

namespace {

bool isAscii(std::string_view bytes) {
    return std::none_of(bytes.begin(), bytes.end(),
                        [](char byte) { return static_cast<unsigned char>(byte) >= 0x80; });
}

std::optional<std::wstring> toWide(unsigned codePage, std::string_view bytes) {
    if (bytes.empty()) {
        return std::wstring();
    }
    if (bytes.size() > INT_MAX) {
        return std::nullopt;
    }
    const int length = static_cast<int>(bytes.size());
    // MB_ERR_INVALID_CHARS: a byte sequence without a character fails the conversion instead of
    // turning into a replacement character, so that no two texts map to one name.
    const int needed = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), length, nullptr, 0);
    if (needed <= 0) {
        return std::nullopt;
    }
    std::wstring wide(static_cast<std::size_t>(needed), L'\0');
    if (MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), length, wide.data(), needed) !=
        needed) {
        return std::nullopt;
    }
    return wide;
}

std::optional<std::string> fromWide(unsigned codePage, std::wstring_view wide) {
    if (wide.empty()) {
        return std::string();
    }
    if (wide.size() > INT_MAX) {
        return std::nullopt;
    }
    const int length = static_cast<int>(wide.size());
    // UTF-8 takes no default character and fails a lone surrogate with WC_ERR_INVALID_CHARS; GBK
    // reports a character it lacks through usedDefault, and no best-fit stands in for it.
    const bool utf8 = codePage == CP_UTF8;
    const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    BOOL usedDefault = FALSE;
    BOOL* const usedDefaultOut = utf8 ? nullptr : &usedDefault;
    const int needed =
        WideCharToMultiByte(codePage, flags, wide.data(), length, nullptr, 0, nullptr, usedDefaultOut);
    if (needed <= 0 || usedDefault) {
        return std::nullopt;
    }
    std::string bytes(static_cast<std::size_t>(needed), '\0');
    if (WideCharToMultiByte(codePage, flags, wide.data(), length, bytes.data(), needed, nullptr,
                            usedDefaultOut) != needed ||
        usedDefault) {
        return std::nullopt;
    }
    return bytes;
}

} // namespace

std::wstring fullWidePath(const std::wstring& path) {
    const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0) {
        return {};
    }
    std::wstring full(needed, L'\0');
    const DWORD length = GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
    full.resize(length < needed ? length : 0);
    return full;
}

std::optional<std::wstring> wideFromGbk(std::string_view gbk) {
    return toWide(gbkCodePage, gbk);
}

std::optional<std::wstring> wideFromUtf8(std::string_view utf8) {
    return toWide(CP_UTF8, utf8);
}

std::optional<text::Text> gbkFromWide(std::wstring_view wide) {
    return fromWide(gbkCodePage, wide);
}

std::optional<std::string> utf8FromWide(std::wstring_view wide) {
    return fromWide(CP_UTF8, wide);
}

std::string systemErrorText(unsigned long error) {
    wchar_t* message = nullptr;
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, error, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
    std::string text = length > 0 ? utf8FromWide(std::wstring_view(message, length)).value_or("") : "";
    LocalFree(message);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.pop_back();
    }
    return text.empty() ? "error " + std::to_string(error) : text;
}

std::optional<std::string> gbkToUtf8(std::string_view gbk) {
    if (isAscii(gbk)) {
        return std::string(gbk);
    }
    const std::optional<std::wstring> wide = wideFromGbk(gbk);
    return wide ? utf8FromWide(*wide) : std::nullopt;
}

std::optional<text::Text> utf8ToGbk(std::string_view utf8) {
    if (isAscii(utf8)) {
        return text::Text(utf8);
    }
    const std::optional<std::wstring> wide = wideFromUtf8(utf8);
    return wide ? gbkFromWide(*wide) : std::nullopt;
}

} // namespace qiwu::os
