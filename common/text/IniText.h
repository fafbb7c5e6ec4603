// The INI format of the Windows profile functions as pure text operations: CR LF lines, "[section]"
// headers, key=value lines, names compared without regard to ASCII case. The file access and its
// locking live in common/os/Profile.h.
#pragma once

#include "common/text/TextOps.h"

namespace qiwu::text {

// The value of key in section of an INI text, blanks around it removed; empty when missing. Lines may
// end in CR LF or LF alone, blanks around names are ignored, and only the first section of the name is
// searched. Empty when section or key is empty.
Text iniValue(std::string_view ini, std::string_view section, std::string_view key);
// The names of the keys of section, in file order, found by the rules of iniValue: the key=value lines
// of the first section of the name, up to the next header line (a "[" inside a value ends nothing),
// blanks around each name removed. A name that iniValue would match twice is listed once, as the
// file first spells it; lines without "=" and empty names are no keys.
TextList iniKeys(std::string_view ini, std::string_view section);
// The INI text with key=value set in section: the key's line replaced in place, else the key added
// after the section's last entry, else the section appended at the end. Every other line is kept
// byte for byte. The text unchanged when section or key is empty.
Text iniWithValue(std::string_view ini, std::string_view section, std::string_view key,
                  std::string_view value);

} // namespace qiwu::text
