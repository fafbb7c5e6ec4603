// The real updater program against the demo update server on loopback: it reads the run request, brings
// the application's files up to date, starts the application with "-ryx" and ends with exit code 0.
// The server listens on the fixed port 8080, so this test runs alone.
#include "common/os/Encoding.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempFolder.h"
#include "updater/FileDigest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace qiwu::updater {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string binFolder() {
    const char* folder = std::getenv("QIWU_BIN_DIR");
    return folder == nullptr ? std::string{} : folder;
}

std::string shortMd5(std::string_view bytes) {
    return md5Hex(bytes, shortDigestLength);
}

TEST(UpdaterProcessTest, bringsAnApplicationUpToDateAndStartsIt) {
    test::TempFolder root;
    const fs::path tree = root.native() / "tree";
    const fs::path install = root.native() / "install";
    fs::create_directories(tree / "app" / "tool" / "files");
    fs::create_directories(install / "app" / "tool");
    fs::copy_file(binFolder() + "/up.ryx", install / "up.ryx");
    test::writeNative(install / "qiwu.ini", "[settings]\r\nupdate_host=127.0.0.1\r\n");
    // Started from another folder: the updater works in its own folder all the same.
    test::writeNative(install / "ryxtx.ini", "[wm]\r\nrun=tool\r\n");

    const std::string program = test::readNative(test::testProgram("record_args"));
    ASSERT_FALSE(program.empty());
    const std::string data = "new data";
    test::writeNative(tree / "app" / "tool" / "files" / "tool.ryx", program);
    test::writeNative(tree / "app" / "tool" / "files" / "data.txt", data);
    test::writeNative(install / "app" / "tool" / "data.txt", "stale data");
    const std::string base = "http://127.0.0.1:8080/app/tool/files/";
    test::writeNative(tree / "app" / "tool" / "1.txt",
                      "[v]1.0[/v][w]" + os::utf8ToGbk("正在更新").value() + "[/w][up]\r\n" + "pt|" +
                          shortMd5(program) + "|" + base + "tool.ryx\r\n" + "data.txt|" + shortMd5(data) +
                          "|" + base + "data.txt\r\n" + "[/up]");

    test::ChildProcess server(binFolder() + "/qiwu-demo-server", {tree.string()});
    ASSERT_TRUE(server.started());
    const auto banner = server.readLine(10s);
    if (!banner || banner->find("serving") == std::string::npos) {
        GTEST_SKIP() << "the demo server could not listen on port 8080";
    }

    const fs::path record = root.native() / "record.txt";
    setenv("QIWU_RECORD_FILE", record.c_str(), 1);
    const fs::path elsewhere = root.native();
    fs::current_path(elsewhere);
    test::ChildProcess updater((install / "up.ryx").string());
    ASSERT_TRUE(updater.started());
    EXPECT_EQ(updater.waitForExit(30s), 0);

    EXPECT_EQ(test::readNative(install / "app" / "tool" / "tool.ryx"), program);
    EXPECT_EQ(test::readNative(install / "app" / "tool" / "data.txt"), data);
    // The application runs in the updater's folder, started by its full path with "-ryx".
    for (int i = 0; i < 100 && !fs::exists(record); ++i)
        std::this_thread::sleep_for(50ms);
    EXPECT_EQ(test::readNative(record),
              install.string() + "\t" + (install / "app" / "tool" / "tool.ryx").string() + "\t-ryx\t\n");
}

} // namespace
} // namespace qiwu::updater
