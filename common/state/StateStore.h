// The small shared memory of the launcher, the updater and the applications: a few named values in
// the INI state file "ryxtx.ini", read and written at the moment of each call, so the file itself is
// the shared state. Window handles live in section "jb", the run request in section "wm".
#pragma once

#include "common/os/NativeWindows.h"
#include "common/text/TextOps.h"

#include <cstdint>
#include <memory>

namespace qiwu::state {

class StateStore {
public:
    StateStore() = default;
    virtual ~StateStore() = default;

    // A new store with its own copy of the path.
    virtual std::unique_ptr<StateStore> clone() const;
    // Appends the key names of section "jb" in file order, found as the profile functions find a value;
    // false (list unchanged) when the state file does not exist.
    virtual bool listHandleKeys(text::TextList& keys);
    // The resolved path of the state file.
    virtual text::Text filePath();
    // Asks the window registered under key to close when it is alive and belongs to another program of
    // the install folder, the folder of the state file (os::isWindowOfFolder); otherwise does nothing.
    virtual void closeRegistered(std::string_view key);
    // Posts a close request to the window; does not wait.
    virtual void postClose(os::WindowHandle window);
    virtual void setHandle(std::string_view key, std::int32_t handle);
    // The handle under key, 0 when missing or not a number.
    virtual std::int32_t getHandle(std::string_view key);
    virtual text::Text getWm(std::string_view key);
    virtual void setWm(std::string_view key, std::string_view value);
    // The program the updater is to bring up to date and start: "pt" or an application key.
    virtual text::Text getRunTarget();
    virtual void setRunTarget(std::string_view value);
    // The launcher's program file name, for the updater to start afterwards.
    virtual text::Text getProgramName();
    virtual void setProgramName(std::string_view value);
    // Works out the state file of the current folder: two levels up when the current folder's parent
    // folder is named "app" and the folder two levels up holds "up.ryx" or "platform" (an installed
    // application), otherwise in the current folder.
    virtual text::Text resolvePath();
    virtual void appendAppName(std::string_view name);
    virtual text::Text getAppNames();

protected:
    StateStore(const StateStore&) = default;
    StateStore& operator=(const StateStore&) = default;

private:
    text::Text read(std::string_view section, std::string_view key);
    void write(std::string_view section, std::string_view key, std::string_view value);

    text::Text m_path;
};

} // namespace qiwu::state
