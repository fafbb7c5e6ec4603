// The floor of release sequences that the package ships, "release.seq": the per-user starter brings it
// into the user's copy of the programs, and the real updater's very first run there refuses a validly
// signed release older than the one the package was built from.
#include "SettingsDefaults.h"
#include "common/os/Encoding.h"
#include "common/protocol/AcceptedSequences.h"
#include "common/protocol/ReleaseSigning.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/DemoServerProcess.h"
#include "tests/support/PrivateMounts.h"
#include "tests/support/ShortDigest.h"
#include "tests/support/TempFolder.h"
#include "updater/UpdateLog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

namespace qiwu::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : value;
}

ino_t inodeOf(const fs::path& file) {
    struct stat status {};
    return ::stat(file.c_str(), &status) == 0 ? status.st_ino : 0;
}

class ReleaseFloorTest : public ::testing::Test {
protected:
    // A package folder as the package installs it: the starter, the programs, the settings and the
    // build's floor. The launcher is a stand-in that records its start and ends.
    ReleaseFloorTest() {
        const fs::path packaging = environment("QIWU_PACKAGING_DIR");
        fs::create_directories(m_package);
        fs::copy_file(packaging / "qiwu-platform", m_package / "qiwu-platform");
        // Installed as a program.
        fs::permissions(m_package / "qiwu-platform", fs::perms::owner_all, fs::perm_options::add);
        fs::copy_file(packaging / "release.seq", m_package / "release.seq");
        fs::copy_file(environment("QIWU_BIN_DIR") + "/up.ryx", m_package / "up.ryx");
        fs::copy_file(test::testProgram("record_args"), m_package / "platform");
        test::writeNative(m_package / "qiwu.ini", "[settings]\r\n");
    }

    // Runs the starter as the user's start does, to the end of the launcher it starts.
    void start() {
        test::ChildProcess starter("/usr/bin/env", {"XDG_DATA_HOME=" + m_data.string(),
                                                    "QIWU_RECORD_FILE=" + m_record.string(),
                                                    (m_package / "qiwu-platform").string()});
        ASSERT_TRUE(starter.started());
        EXPECT_EQ(starter.waitForExit(30s), 0);
    }

    protocol::AcceptedSequences userRecords() const {
        return protocol::AcceptedSequences(os::windowsPath((m_user / "release.seq").string()).value());
    }

    test::TempFolder m_root;
    // The package folder the programs were built for, which a user's copy takes its release keys from;
    // a test that needs it lays m_over over its parent (see PrivateMounts).
    const fs::path m_installed = state::compiled::installationFolder;
    const fs::path m_over = m_root.native() / "over";
    const fs::path m_package = m_over / m_installed.filename();
    const fs::path m_data = m_root.native() / "data";
    const fs::path m_user = m_data / "qiwu-platform";
    const fs::path m_record = m_root.native() / "record.txt";
};

TEST_F(ReleaseFloorTest, TheFirstStartRefusesASignedReleaseOlderThanThePackage) {
    // The user's updater takes its keys from the installation the programs were built for.
    test::PrivateMounts mounts;
    if (!mounts.failure().empty()) {
        GTEST_SKIP() << mounts.failure();
    }
    ASSERT_TRUE(mounts.bind(m_over, m_installed.parent_path())) << m_installed.parent_path();
    // The build's floor holds the release sequence it was configured with, for both of the units the
    // package brings.
    const std::uint64_t floor = std::stoull(environment("QIWU_RELEASE_SEQUENCE"));
    ASSERT_GT(floor, 0u);
    EXPECT_EQ(test::readNative(m_package / "release.seq"),
              "pt=" + std::to_string(floor) + "\r\nup=" + std::to_string(floor) + "\r\n");

    const auto maker = protocol::SigningKey::generate().value;
    const fs::path tree = m_root.native() / "tree";
    fs::create_directories(tree / "app");
    fs::create_directories(tree / "files");
    test::DemoServerProcess server(tree);
    ASSERT_GT(server.port(), 0);
    test::writeNative(m_package / "qiwu.ini",
                      "[settings]\r\nupdate_host=" + server.host() +
                          "\r\nrelease_keys=" + protocol::publicKeyBase64(maker->publicKey()) + "\r\n");

    start();
    EXPECT_EQ(userRecords().last("pt"), floor);
    EXPECT_EQ(userRecords().last("up"), floor);
    const std::string installed = test::readNative(m_user / "platform");
    test::writeNative(m_user / "ryxtx.ini", "[wm]\r\nrun=pt\r\nname=platform\r\n");

    // The launcher's release as published, signed with the sequence given and current for a month.
    const std::string newLauncher = installed + "a later build";
    const auto publish = [&](std::uint64_t sequence) {
        const std::string base = "http://" + server.host() + "/files/";
        const protocol::Checked<text::Text> plain = protocol::composeUnitManifest(
            {"2.0", ""}, base,
            {{"platform", test::shortMd5(newLauncher),
              protocol::FileCheck{protocol::sha256Hex(newLauncher), newLauncher.size()}}},
            "platform");
        ASSERT_TRUE(plain.ok()) << plain.error;
        const protocol::ReleaseFacts facts{"pt", sequence, std::time(nullptr) + 30 * 24 * 3600, std::nullopt};
        const protocol::Checked<text::Text> signedManifest =
            protocol::signManifest(plain.value, facts, *maker);
        ASSERT_TRUE(signedManifest.ok()) << signedManifest.error;
        test::writeNative(tree / "app" / "1.txt", signedManifest.value);
        test::writeNative(tree / "files" / "platform", newLauncher);
    };
    const auto runUpdater = [&] {
        fs::remove(m_record);
        test::ChildProcess updater("/usr/bin/env",
                                   {"XDG_DATA_HOME=" + m_data.string(),
                                    "QIWU_RECORD_FILE=" + m_record.string(), (m_user / "up.ryx").string()});
        ASSERT_TRUE(updater.started());
        EXPECT_EQ(updater.waitForExit(30s), 0);
    };

    // Validly signed, but older than the release the package was built from: refused at once, though
    // this install has never accepted a release.
    publish(floor - 1);
    runUpdater();
    EXPECT_TRUE(test::readNative(m_user / "platform") == installed) << "the older launcher was installed";
    const std::string log = test::readNative(m_user / std::string(updater::updateLogFileName));
    EXPECT_NE(
        log.find("refused, " + os::utf8ToGbk(protocol::refusalText(protocol::Refusal::Rollback)).value()),
        std::string::npos)
        << os::gbkToUtf8(log).value_or(log);

    // The release the package was built from itself gets through.
    publish(floor);
    runUpdater();
    EXPECT_TRUE(test::readNative(m_user / "platform") == newLauncher) << "the package's release was refused";
}

TEST_F(ReleaseFloorTest, LaterStartsRaiseTheUsersRecordsToTheFloorAndLowerNone) {
    struct Case {
        const char* name;
        std::string floor;
        // The user's record before the start; none: the file is missing.
        std::optional<std::string> before;
        std::optional<std::uint64_t> pt;
        std::optional<std::uint64_t> up;
        std::optional<std::uint64_t> tool;
    };
    const Case cases[] = {
        {"FirstStart", "pt=150\r\nup=150\r\n", std::nullopt, 150, 150, std::nullopt},
        {"UpgradeRaisesWhatIsLower", "pt=150\r\nup=150\r\n", "tool=5\r\npt=200\r\nup=99\r\n", 200, 150, 5},
        {"LeadingZerosCountAsTheProgramsReadThem", "pt=150\r\nup=150\r\n", "pt=000200\r\nup=0099\r\n", 200,
         150, std::nullopt},
        {"RecordsThatDoNotReadTakeTheFloor", "pt=150\r\nup=150\r\n", "pt=x\r\nup=18446744073709551616\r\n",
         150, 150, std::nullopt},
        {"TheHighestSequenceThereIs", "pt=18446744073709551615\r\nup=1\n", "pt=18446744073709551614\r\n",
         18446744073709551615u, 1, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(m_user);
        test::writeNative(m_package / "release.seq", c.floor);
        if (c.before) {
            fs::create_directories(m_user);
            test::writeNative(m_user / "release.seq", *c.before);
        }
        start();
        EXPECT_EQ(userRecords().last("pt"), c.pt);
        EXPECT_EQ(userRecords().last("up"), c.up);
        EXPECT_EQ(userRecords().last("tool"), c.tool);
        EXPECT_EQ(std::distance(fs::directory_iterator(m_user), fs::directory_iterator()), 4)
            << "the programs, the settings and the records, no temporary file";
    }

    // Records at or above the floor are left as they are: the file is not even written.
    const ino_t before = inodeOf(m_user / "release.seq");
    start();
    EXPECT_EQ(inodeOf(m_user / "release.seq"), before);
}

} // namespace
} // namespace qiwu::platform
