// Names that come from outside and end up in paths, addresses and command lines: application keys
// from the maker's pages and the state file, manifest file names, the launcher's program name. Every
// name a rule accepts must stay where it is put.
#include "common/os/Encoding.h"
#include "common/protocol/ApplicationKey.h"
#include "common/protocol/InstallLayout.h"
#include "common/protocol/UpdateAddress.h"
#include "common/text/CommandLine.h"
#include "tests/fuzz/FuzzCheck.h"

#include <algorithm>
#include <filesystem>

namespace {

using namespace qiwu;
using namespace qiwu::protocol;
using fuzz::require;

const text::Text installFolder = "\\srv\\qiwu";

// The native form of a Windows-form path as the system call sees it, without the letter-case lookup
// (which only swaps a name for an existing one), resolved lexically.
std::filesystem::path lexicalNative(std::string_view windowsPath) {
    std::string native = os::gbkToUtf8(windowsPath).value();
    std::replace(native.begin(), native.end(), '\\', '/');
    return std::filesystem::path(native).lexically_normal();
}

bool staysInside(const std::filesystem::path& path, const std::filesystem::path& folder) {
    const std::filesystem::path relative = path.lexically_relative(folder);
    return !relative.empty() && *relative.begin() != "..";
}

void applicationKey(std::string_view key) {
    if (!isApplicationKey(key)) {
        return;
    }
    const UpdateTarget target = updateTargetFor(installFolder, key, "platform");
    const std::filesystem::path apps = lexicalNative(installFolder + "\\app");
    // The base folder ends in a separator: its parent path is the folder itself.
    const std::filesystem::path base = lexicalNative(target.baseFolder).parent_path();
    require(key == launcherKey ||
                (base.parent_path() == apps && base.filename() == os::gbkToUtf8(key).value()),
            "a key's folder is one folder under app");
    require(lexicalNative(target.programPath).parent_path() == base, "a key's program lies in its folder");
    const text::Text address = manifestAddress("u.example", key);
    // Only the bytes of GBK characters come percent-encoded.
    const bool chinese = std::any_of(key.begin(), key.end(), [](char c) { return (c & 0x80) != 0; });
    require(address.find_first_of("?#\\") == text::Text::npos &&
                (chinese || address.find('%') == text::Text::npos) &&
                std::count(address.begin(), address.end(), '/') == (key == launcherKey ? 4 : 5),
            "a key is one piece of the manifest's address");
}

void manifestFileName(std::string_view name) {
    if (!isFileNameInsideUnit(name)) {
        return;
    }
    const UpdateTarget target = updateTargetFor(installFolder, "notes", "platform");
    require(
        staysInside(lexicalNative(target.baseFolder + text::Text(name)), lexicalNative(target.baseFolder)),
        "an accepted file name stays inside the unit's folder");
}

void programName(std::string_view name) {
    if (!isPlainProgramName(name)) {
        return;
    }
    const text::Text path = installFolder + "\\" + text::Text(name);
    require(lexicalNative(path).parent_path() == lexicalNative(installFolder) || name.empty() || name == ".",
            "a program name names a file right in the install folder");
    const text::TextList arguments = text::splitCommandLine(text::composeCommandLine(path, handOverArgument));
    require(arguments == text::TextList{path, text::Text(handOverArgument)},
            "a program name stands whole in a command line");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view name = fuzz::bytesOf(data, size);
    applicationKey(name);
    manifestFileName(name);
    programName(name);
    return 0;
}
