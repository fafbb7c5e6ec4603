#include "common/state/StateStore.h"

#include "common/os/FileSystem.h"
#include "common/os/Profile.h"
#include "common/os/WindowOwner.h"
#include "common/protocol/InstallLayout.h"
#include "common/text/IniText.h"

namespace qiwu::state {
namespace {

constexpr std::string_view stateFileName = "\\ryxtx.ini";
constexpr std::string_view handleSection = "jb";
constexpr std::string_view runSection = "wm";
constexpr std::string_view appSection = "app";

// The profile functions ignore leading blanks and control characters in a path, section or key.
std::string_view dropLeadingControls(std::string_view s) {
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= 32)
        s.remove_prefix(1);
    return s;
}

// Appends the names of the keys of a section to keys, by the rules the profile functions read a value
// with, so that every listed key reads back and no value can cut the section short.
bool listSectionKeys(std::string_view path, std::string_view section, text::TextList& keys) {
    if (!os::fileExists(path))
        return false;
    const text::TextList found = text::iniKeys(text::asText(os::readFile(path)), section);
    keys.insert(keys.end(), found.begin(), found.end());
    return true;
}

// Whether folder is "<install>\app\<key>", the folder of an installed application, which shares the
// launcher's state file. A parent folder named "app" alone does not tell: a launcher installed in
// "\home\u\app\qiwu" has one too. So the folder two levels up must also hold the updater, which every
// install has once it has fetched an application, or the launcher's program under its shipped name.
// Letter case does not count: paths find "App" made on another system as "app", and so do the updater's
// writes into it.
bool isApplicationFolder(std::string_view folder) {
    const text::Text parent = text::parentFolder(folder);
    if (parent == folder ||
        text::lower(text::fileStem(parent, text::Stem::Whole)) != protocol::applicationsFolderName)
        return false;
    const text::Text install = text::parentFolder(parent) + "\\";
    return os::fileExists(install + std::string(protocol::updaterFileName)) ||
           os::fileExists(install + std::string(protocol::launcherFileName));
}

} // namespace

std::unique_ptr<StateStore> StateStore::clone() const {
    return std::unique_ptr<StateStore>(new StateStore(*this));
}

bool StateStore::listHandleKeys(text::TextList& keys) {
    return listSectionKeys(resolvePath(), handleSection, keys);
}

text::Text StateStore::filePath() {
    return resolvePath();
}

void StateStore::closeRegistered(std::string_view key) {
    const os::WindowHandle window = getHandle(key);
    // The id may by now belong to an unrelated program, an editor with unsaved work, say: only a
    // window of another program of the install folder, the state file's own, is asked to close. This
    // process ends by its own way out, so none of its windows is asked.
    if (os::isWindowOfFolder(window, text::parentFolder(filePath()), os::ThisProcess::DoesNotCount))
        postClose(window);
}

void StateStore::postClose(os::WindowHandle window) {
    os::postClose(window);
}

void StateStore::setHandle(std::string_view key, std::int32_t handle) {
    write(handleSection, key, std::to_string(handle));
}

std::int32_t StateStore::getHandle(std::string_view key) {
    // Window ids are 32-bit; a larger number in the file wraps as the 32-bit conversion does.
    return static_cast<std::int32_t>(text::toInteger(read(handleSection, key)));
}

text::Text StateStore::getWm(std::string_view key) {
    return read(runSection, key);
}

void StateStore::setWm(std::string_view key, std::string_view value) {
    write(runSection, key, value);
}

text::Text StateStore::getRunTarget() {
    return read(runSection, "run");
}

void StateStore::setRunTarget(std::string_view value) {
    write(runSection, "run", value);
}

text::Text StateStore::getProgramName() {
    return read(runSection, "name");
}

void StateStore::setProgramName(std::string_view value) {
    write(runSection, "name", value);
}

text::Text StateStore::resolvePath() {
    const text::Text folder = os::currentFolder();
    m_path = (isApplicationFolder(folder) ? text::parentFolder(text::parentFolder(folder)) : folder) +
             std::string(stateFileName);
    return m_path;
}

void StateStore::appendAppName(std::string_view name) {
    const text::Text names = getAppNames();
    write(appSection, "an", names.empty() ? std::string(name) : names + "," + std::string(name));
}

text::Text StateStore::getAppNames() {
    return read(appSection, "an");
}

text::Text StateStore::read(std::string_view section, std::string_view key) {
    const text::Text path = resolvePath();
    const std::string_view file = dropLeadingControls(path);
    section = dropLeadingControls(section);
    key = dropLeadingControls(key);
    if (file.empty() || section.empty() || key.empty())
        return {};
    return os::readProfileString(file, section, key);
}

void StateStore::write(std::string_view section, std::string_view key, std::string_view value) {
    os::writeProfileString(resolvePath(), section, key, value);
}

} // namespace qiwu::state
