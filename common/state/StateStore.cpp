#include "common/state/StateStore.h"

#include "common/os/FileSystem.h"
#include "common/os/Profile.h"
#include "common/protocol/InstallLayout.h"

namespace qiwu::state {
namespace {

constexpr std::string_view handleSection = "jb";
constexpr std::string_view runSection = "wm";
constexpr std::string_view appSection = "app";

// Whether folder is "<install>\app\<key>", the folder of an installed application, which shares the
// launcher's state file. A parent folder named "app" alone does not tell: a launcher installed in
// "\home\u\app\qiwu" has one too. So the folder two levels up must also hold the updater, which every
// install has once it has fetched an application, or the launcher's program under its shipped name.
// Letter case does not count: paths find "App" made on another system as "app", and so do the updater's
// writes into it.
bool isApplicationFolder(std::string_view folder) {
    const text::Text parent = text::parentFolder(folder);
    if (parent == folder ||
        text::lower(text::fileStem(parent, text::Stem::Whole)) != protocol::applicationsFolderName) {
        return false;
    }
    const text::Text install = text::parentFolder(parent) + "\\";
    return os::fileExists(install + std::string(protocol::updaterFileName)) ||
           os::fileExists(install + std::string(protocol::launcherFileName));
}

} // namespace

bool StateStore::listHandleKeys(text::TextList& keys) {
    const std::optional<text::TextList> found = os::readProfileKeys(resolvePath(), handleSection);
    if (!found) {
        return false;
    }
    keys.insert(keys.end(), found->begin(), found->end());
    return true;
}

text::Text StateStore::filePath() {
    return resolvePath();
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
    m_path = (isApplicationFolder(folder) ? text::parentFolder(text::parentFolder(folder)) : folder) + "\\" +
             std::string(protocol::stateFileName);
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
    return os::readProfileString(resolvePath(), section, key);
}

void StateStore::write(std::string_view section, std::string_view key, std::string_view value) {
    os::writeProfileString(resolvePath(), section, key, value);
}

} // namespace qiwu::state
