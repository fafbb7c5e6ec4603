// Both programs started from a folder whose path has no GBK form, or from one they cannot enter: none
// of their paths could name it, so they must refuse with a box and exit code 1 instead of working from
// the root of the file system.
// The real programs under the test display; the box is answered with a close request.
#include "common/os/NativeWindows.h"
#include "tests/platform/shell/PlatformProcess.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <string>
#include <unistd.h>

namespace qiwu::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

TEST(UnnamableInstallFolder, BothProgramsRefuseToRunThere) {
    const std::string binDir = environment("QIWU_BIN_DIR");
    ASSERT_FALSE(binDir.empty()) << "run through ctest";
    struct Case {
        const char* name;
        std::string program;
        std::string folder;
        bool removed; // the folder is gone by the time the program starts from it
        const char* boxTitle;
    };
    const Case cases[] = {
        {"launcher, emoji", "platform", "apps \xF0\x9F\x98\x80", false, "路径无法识别"},
        {"updater, emoji", "up.ryx", "apps \xF0\x9F\x98\x80", false, "路径无法识别"},
        {"launcher, not UTF-8", "platform", "apps \xFF", false, "路径无法识别"},
        {"updater, not UTF-8", "up.ryx", "apps \xFF", false, "路径无法识别"},
        {"launcher, folder removed", "platform", "apps", true, "无法进入文件夹"},
        {"updater, folder removed", "up.ryx", "apps", true, "无法进入文件夹"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const test::TempFolder root;
        const fs::path install = root.native() / c.folder;
        fs::create_directory(install);
        fs::copy_file(fs::path(binDir) / c.program, install / c.program);
        const std::set<std::string> rootNamesBefore = namesIn("/");

        // A removed folder: the program is started through a descriptor kept open on its file, so it
        // runs from a folder that no longer exists.
        std::string programPath = (install / c.program).string();
        const int programFile = c.removed ? open(programPath.c_str(), O_RDONLY | O_CLOEXEC) : -1;
        if (c.removed) {
            ASSERT_GE(programFile, 0);
            fs::remove_all(install);
            programPath = "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(programFile);
        }
        test::ChildProcess program(programPath);
        ASSERT_TRUE(program.started());
        const std::optional<std::string> box = waitForWindow(c.boxTitle, 30s);
        ASSERT_TRUE(box) << "no box";
        EXPECT_TRUE(os::postClose(static_cast<os::WindowHandle>(std::stoll(*box))));
        EXPECT_EQ(program.waitForExit(30s), 1);
        if (programFile >= 0) {
            close(programFile);
        }

        EXPECT_EQ(namesIn("/"), rootNamesBefore);
        if (!c.removed) {
            EXPECT_EQ(namesIn(install), std::set<std::string>{c.program});
        }
    }
}

} // namespace
} // namespace qiwu::platform
