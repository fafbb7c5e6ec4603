// The small shared memory of the launcher, the updater and the applications: a few named values in
// the INI state file "ryxtx.ini", read and written at the moment of each call, so the file itself is
// the shared state. Window handles live in section "jb", the run request in section "wm". What the
// handles name (live windows, closing them) is the launcher's business, not the store's.
#pragma once

#include "common/text/TextOps.h"

#include <cstdint>

namespace qiwu::state {

class StateStore {
public:
    // Appends the key names of section "jb" in file order, found as the profile functions find a value;
    // false (list unchanged) when the state file does not exist.
    bool listHandleKeys(text::TextList& keys);
    // The resolved path of the state file.
    text::Text filePath();
    void setHandle(std::string_view key, std::int32_t handle);
    // The handle under key, 0 when missing or not a number.
    std::int32_t getHandle(std::string_view key);
    text::Text getWm(std::string_view key);
    void setWm(std::string_view key, std::string_view value);
    // The program the updater is to bring up to date and start: "pt" or an application key.
    text::Text getRunTarget();
    void setRunTarget(std::string_view value);
    // The launcher's program file name, for the updater to start afterwards.
    text::Text getProgramName();
    void setProgramName(std::string_view value);
    // Works out the state file of the current folder: two levels up when the current folder's parent
    // folder is named "app" and the folder two levels up holds "up.ryx" or "platform" (an installed
    // application), otherwise in the current folder.
    text::Text resolvePath();
    void appendAppName(std::string_view name);
    text::Text getAppNames();

private:
    text::Text read(std::string_view section, std::string_view key);
    void write(std::string_view section, std::string_view key, std::string_view value);

    text::Text m_path;
};

} // namespace qiwu::state
