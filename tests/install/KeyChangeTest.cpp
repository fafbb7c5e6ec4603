// The key change of "Signed releases" with a user's own copy of the programs. The installation ships
// release_keys=OLD,NEW; its starter makes the user's copy, whose updater takes releases signed with NEW.
// Then the next package ships NEW alone, and that same copy refuses a release signed with the withdrawn
// OLD key, whatever its own "qiwu.ini" says. The scratch installation is laid over the installation
// folder compiled into the programs, in a mount table of the test's own.
#include "SettingsDefaults.h"
#include "common/os/Encoding.h"
#include "common/protocol/ReleaseSigning.h"
#include "common/protocol/UpdateManifest.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/DemoServerProcess.h"
#include "tests/support/PrivateMounts.h"
#include "tests/support/ShortDigest.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WaitFor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>

namespace qiwu {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string publicKey(const protocol::SigningKey& key) {
    return protocol::publicKeyBase64(key.publicKey());
}

// The settings file of the build's package with the test's server and keys in place of its own lines.
std::string packageSettings(const std::string& host, const std::string& releaseKeys) {
    const fs::path build = fs::path(std::getenv("QIWU_BIN_DIR")).parent_path();
    std::string settings;
    for (const std::string& line : test::readNativeLines(build / "packaging" / "qiwu.ini")) {
        if (line.rfind("update_host=", 0) != 0 && line.rfind("release_keys=", 0) != 0) {
            settings += line + "\n";
        }
    }
    return settings + "update_host=" + host + "\nrelease_keys=" + releaseKeys + "\n";
}

class KeyChangeTest : public ::testing::Test {
protected:
    KeyChangeTest() {
        fs::create_directories(m_installation);
        fs::create_directories(m_tree / "app" / "tool");
        fs::create_directories(m_tree / "files");
        ::setenv("XDG_DATA_HOME", (m_scratch.native() / "data").c_str(), 1);
        ::setenv("QIWU_RECORD_FILE", m_record.c_str(), 1);
    }
    ~KeyChangeTest() override { ::unsetenv("XDG_DATA_HOME"); }

    // Release `sequence` of the application "tool", its data file saying so, signed by key.
    void serveRelease(const protocol::SigningKey& key, std::uint64_t sequence, int port) {
        const std::string data = "release " + std::to_string(sequence);
        const auto file = [](const char* name, const std::string& content) {
            return protocol::ReleaseFile{name, test::shortMd5(content),
                                         protocol::FileCheck{protocol::sha256Hex(content), content.size()}};
        };
        const protocol::Checked<text::Text> plain =
            protocol::composeUnitManifest({"2.0", os::utf8ToGbk("正在更新").value()},
                                          "http://127.0.0.1:" + std::to_string(port) + "/files/",
                                          {file("tool.ryx", m_program), file("data.txt", data)}, "tool.ryx");
        ASSERT_TRUE(plain.ok()) << plain.error;
        const protocol::Checked<text::Text> manifest =
            protocol::signManifest(plain.value, {"tool", sequence, std::time(nullptr) + 3600}, key);
        ASSERT_TRUE(manifest.ok()) << manifest.error;
        test::writeNative(m_tree / "app" / "tool" / "1.txt", manifest.value);
        test::writeNative(m_tree / "files" / "tool.ryx", m_program);
        test::writeNative(m_tree / "files" / "data.txt", data);
    }

    // Runs the user's updater for "tool" to its end and waits for it to start the tool.
    void runUsersUpdater() {
        fs::remove(m_record);
        test::ChildProcess updater((m_user / "up.ryx").string());
        ASSERT_TRUE(updater.started());
        EXPECT_EQ(updater.waitForExit(30s), 0);
        EXPECT_TRUE(test::waitFor([this] { return fs::exists(m_record); })) << "the tool was not started";
    }

    test::TempFolder m_scratch;
    const fs::path m_installed = state::compiled::installationFolder;
    // Laid over the folder that holds the installation.
    const fs::path m_over = m_scratch.native() / "over";
    const fs::path m_installation = m_over / m_installed.filename();
    const fs::path m_user = m_scratch.native() / "data" / "qiwu-platform";
    const fs::path m_tree = m_scratch.native() / "tree";
    const fs::path m_record = m_scratch.native() / "record.txt";
    const std::string m_program = test::readNative(test::testProgram("record_args"));
};

TEST_F(KeyChangeTest, OldKeyIsRefusedOnceTheInstallationDropsIt) {
    test::PrivateMounts mounts;
    if (!mounts.failure().empty()) {
        GTEST_SKIP() << mounts.failure();
    }
    ASSERT_TRUE(mounts.bind(m_over, m_installed.parent_path())) << m_installed.parent_path();
    const fs::path bin = std::getenv("QIWU_BIN_DIR");
    for (const char* program : {"platform", "up.ryx"}) {
        fs::copy_file(bin / program, m_installed / program);
    }
    fs::copy_file(bin.parent_path() / "packaging" / "qiwu-platform", m_installed / "qiwu-platform");
    // Made executable as the package installs it.
    fs::permissions(m_installed / "qiwu-platform", fs::perms::owner_exec, fs::perm_options::add);

    const auto oldKey = protocol::SigningKey::generate().value;
    const auto newKey = protocol::SigningKey::generate().value;
    test::DemoServerProcess server(m_tree);
    ASSERT_GT(server.port(), 0);
    test::writeNative(m_installed / "qiwu.ini",
                      packageSettings(server.host(), publicKey(*oldKey) + "," + publicKey(*newKey)));

    // The first start makes the user's copy; without a display its launcher ends at once.
    const std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    ::unsetenv("DISPLAY");
    test::ChildProcess starter((m_installed / "qiwu-platform").string());
    ASSERT_TRUE(starter.started());
    EXPECT_EQ(starter.waitForExit(30s), 1);
    ::setenv("DISPLAY", display.c_str(), 1);
    ASSERT_TRUE(fs::exists(m_user / "up.ryx"));
    const std::string userSettings = test::readNative(m_user / "qiwu.ini");
    EXPECT_EQ(userSettings.find("\nrelease_keys="), std::string::npos) << userSettings;
    EXPECT_NE(userSettings.find("update_host=" + server.host()), std::string::npos) << userSettings;
    // As a copy made by an earlier starter has them.
    test::writeNative(m_user / "qiwu.ini",
                      userSettings + "release_keys=" + publicKey(*oldKey) + "," + publicKey(*newKey) + "\n");
    fs::create_directories(m_user / "app" / "tool");
    test::writeNative(m_user / "app" / "tool" / "tool.ryx", m_program);
    fs::permissions(m_user / "app" / "tool" / "tool.ryx", fs::perms::owner_all, fs::perm_options::add);
    test::writeNative(m_user / "ryxtx.ini", "[wm]\r\nrun=tool\r\n");

    // Signed with NEW while the installation ships both.
    serveRelease(*newKey, 20, server.port());
    runUsersUpdater();
    EXPECT_EQ(test::readNative(m_user / "app" / "tool" / "data.txt"), "release 20");

    // The next package ships NEW alone; OLD has leaked and signs a release.
    test::writeNative(m_installed / "qiwu.ini", packageSettings(server.host(), publicKey(*newKey)));
    serveRelease(*oldKey, 30, server.port());
    runUsersUpdater();
    EXPECT_EQ(test::readNative(m_user / "app" / "tool" / "data.txt"), "release 20");
    const std::string log = test::readNative(m_user / "up.log");
    EXPECT_NE(log.find("release_keys of this copy ignored"), std::string::npos) << log;
    EXPECT_NE(log.find("refused"), std::string::npos) << log;
}

} // namespace
} // namespace qiwu
