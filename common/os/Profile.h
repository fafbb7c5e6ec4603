// Values in INI files written the way the Windows profile functions write them: CR LF lines,
// "[section]" headers, key=value lines. Section and key names match without regard to ASCII case.
// Both reads take the file by one rule: its text up to the first zero byte (text::asText), and leading
// blanks and control characters of the path, section and key ignored, so every key that
// readProfileKeys lists reads back through readProfileString and no value is found that is not listed.
// The write ignores them in the section and key as well, so what it writes reads back.
// Several processes share such files, so a write is a locked read-modify-write that replaces the file
// atomically: no concurrent write is lost and no reader sees half a file.
#pragma once

#include "common/text/TextOps.h"

#include <optional>

namespace qiwu::os {

// The longest value a read returns; longer values come back cut to this length.
inline constexpr int maxProfileValueLength = 10239;

// The value of key in section; empty when the file, the section or the key is missing.
text::Text readProfileString(std::string_view path, std::string_view section, std::string_view key);
// The names of the keys of section in file order (text::iniKeys); nullopt when the file is missing.
std::optional<text::TextList> readProfileKeys(std::string_view path, std::string_view section);
// Writes key=value into section: replaces the key's line in place, or adds the key at the end of the
// section, or the section at the end of the file, or creates the file; in a file that holds a zero
// byte, all this happens in the text before it, which the reads see. Every other line stays byte for
// byte. False when the file cannot be written.
bool writeProfileString(std::string_view path, std::string_view section, std::string_view key,
                        std::string_view value);

} // namespace qiwu::os
