// The real updater installing a release whose program fails at once: the previous version is put back
// and started, the user is told, the failed release is not fetched again while the manifest stays the
// same (for a signed release: while its sequence stays the same), and a fixed release installs. A
// program killed from outside has not failed.
#include "common/protocol/FileDigest.h"
#include "common/protocol/ReleaseSigning.h"
#include "common/protocol/UpdateManifest.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/DemoServerProcess.h"
#include "tests/support/ShortDigest.h"
#include "tests/support/TempFolder.h"
#include "tests/support/UpdaterInstall.h"
#include "tests/support/WaitFor.h"
#include "tests/support/WindowClose.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace qiwu::updater {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct BrokenRelease {
    std::string name;
    std::string program; // the release's program, which fails as it starts
    // Under Wine: the Windows test program that fails so ("hold_file" ends with 1 when given "-ryx",
    // "crash_at_start" crashes).
    std::string windowsProgram;
};

void PrintTo(const BrokenRelease& c, std::ostream* out) {
    *out << c.name;
}

class RollbackTest : public ::testing::Test, protected test::UpdaterInstall {
protected:
    RollbackTest() {
        m_program = test::readNative(testProgramUnderTest("record_unit"));
        fs::create_directories(m_tree / "app" / "tool");
        fs::create_directories(m_tree / "files");
        m_server = std::make_unique<test::DemoServerProcess>(m_tree);
        EXPECT_GT(m_server->port(), 0);
        configure(m_server->host());
        installProgram(m_program);
        test::writeNative(m_tool / "data.txt", "old data");
    }

    // Serves a release of the program and the data file under files/<release>/.
    void serve(const std::string& release, const std::string& program, const std::string& data) {
        const fs::path files = m_tree / "files" / release;
        fs::create_directories(files);
        test::writeNative(files / "tool.ryx", program);
        test::writeNative(files / "data.txt", data);
        const std::string base = "http://" + m_server->host() + "/files/" + release + "/";
        test::writeNative(m_tree / "app" / "tool" / "1.txt",
                          "[v]" + release + "[/v][w]w[/w][up]\r\npt|" + test::shortMd5(program) + "|" + base +
                              "tool.ryx\r\ndata.txt|" + test::shortMd5(data) + "|" + base +
                              "data.txt\r\n[/up]");
    }

    // The line record_unit writes when it starts from these files.
    static std::string recordOf(const std::string& program, const std::string& data) {
        return "data.txt:" + test::shortMd5(data) + "\ttool.ryx:" + test::shortMd5(program) + "\t";
    }

    // Runs the updater; with a box expected, closes it as the user would. Waits for the program's
    // record.
    void runUpdater(bool boxExpected) {
        const std::size_t before = records().size();
        const std::unique_ptr<test::ChildProcess> updater = startUpdater();
        ASSERT_TRUE(updater->started());
        if (boxExpected) {
            EXPECT_TRUE(test::closeWindowTitled("更新", 30s)) << "no box told of the failed start";
        }
        EXPECT_EQ(updater->waitForExit(60s), 0);
        EXPECT_TRUE(test::waitFor([&] { return records().size() > before; }, 10s)) << "nothing was started";
    }

    // The server's log passes each line on once: the lines are kept here.
    long fetchesOf(const std::string& release) {
        for (std::string& line : m_server->requests()) {
            m_requests.push_back(std::move(line));
        }
        return std::count_if(m_requests.begin(), m_requests.end(), [&](const std::string& line) {
            return line.rfind("GET /files/" + release + "/", 0) == 0;
        });
    }

    std::string m_program;
    std::unique_ptr<test::DemoServerProcess> m_server;
    std::vector<std::string> m_requests;
};

class RollbackProcessTest : public RollbackTest, public ::testing::WithParamInterface<BrokenRelease> {};

TEST_P(RollbackProcessTest, PutsThePreviousVersionBackAndSkipsTheFailedRelease) {
    const std::string oldRecord = recordOf(m_program, "old data");
    serve("2",
          underWine() ? test::readNative(testProgramUnderTest(GetParam().windowsProgram))
                      : GetParam().program,
          "new data");

    runUpdater(true);
    EXPECT_EQ(test::readNative(m_tool / "tool.ryx"), m_program);
    EXPECT_EQ(test::readNative(m_tool / "data.txt"), "old data");
    EXPECT_FALSE(fs::exists(m_tool / ".staging"));
    EXPECT_EQ(records(), std::vector<std::string>{oldRecord});
    EXPECT_EQ(fetchesOf("2"), 2) << ::testing::PrintToString(m_requests);
    const std::string log = test::readNative(m_install / "up.log");
    EXPECT_NE(log.find("failed to start, the previous one is back"), std::string::npos) << log;

    // The same manifest again: nothing is fetched, and the old version starts.
    runUpdater(false);
    EXPECT_EQ(fetchesOf("2"), 2);
    EXPECT_EQ(records(), (std::vector<std::string>{oldRecord, oldRecord}));

    // A fixed release installs, and counts as started once its program has ended well.
    const std::string fixed = m_program + "release 3";
    serve("3", fixed, "fixed data");
    runUpdater(false);
    EXPECT_EQ(test::readNative(m_tool / "data.txt"), "fixed data");
    EXPECT_EQ(records().back(), recordOf(fixed, "fixed data"));
    EXPECT_FALSE(fs::exists(m_tool / ".staging"));
    EXPECT_EQ(test::readNative(m_install / "release.bad").find("tool="), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Releases, RollbackProcessTest,
                         ::testing::Values(BrokenRelease{"exitsWithOne", "#!/bin/sh\nexit 1\n", "hold_file"},
                                           BrokenRelease{"crashes", "#!/bin/sh\nulimit -c 0\nkill -SEGV $$\n",
                                                         "crash_at_start"}),
                         [](const ::testing::TestParamInfo<BrokenRelease>& info) { return info.param.name; });

// Signed releases: the files of a release that failed are served again under a sequence, and what the
// second run does shows how the failure was remembered.
struct SignedRollback {
    std::string name;
    std::string program;          // the new release's program
    bool rolledBack;              // the first run puts the previous version back
    std::uint64_t secondSequence; // the same files served again under this sequence
    bool triedAgain;              // the second run fetches them again
    bool failedRecordUnwritable = false;
};

void PrintTo(const SignedRollback& c, std::ostream* out) {
    *out << c.name;
}

class SignedRollbackTest : public RollbackTest {
protected:
    SignedRollbackTest() {
        test::writeNative(m_install / "qiwu.ini",
                          "[settings]\r\nupdate_host=" + m_server->host() +
                              "\r\nrelease_keys=" + protocol::publicKeyBase64(m_key->publicKey()) + "\r\n");
    }

    // Serves a release as serve() does, with a manifest signed for the unit under sequence.
    void serveSigned(const std::string& release, std::uint64_t sequence, const std::string& program,
                     const std::string& data) {
        serve(release, program, data);
        const auto file = [](const char* name, const std::string& content) {
            return protocol::ReleaseFile{name, test::shortMd5(content),
                                         protocol::FileCheck{protocol::sha256Hex(content), content.size()}};
        };
        const protocol::Checked<text::Text> plain = protocol::composeUnitManifest(
            {release, "w"}, "http://" + m_server->host() + "/files/" + release + "/",
            {file("tool.ryx", program), file("data.txt", data)}, "tool.ryx");
        ASSERT_TRUE(plain.ok()) << plain.error;
        const protocol::Checked<text::Text> signedManifest =
            protocol::signManifest(plain.value, {"tool", sequence, std::time(nullptr) + 3600}, *m_key);
        ASSERT_TRUE(signedManifest.ok()) << signedManifest.error;
        test::writeNative(m_tree / "app" / "tool" / "1.txt", signedManifest.value);
    }

    std::string log() const { return test::readNative(m_install / "up.log"); }
    // The installed program's digest: a program's bytes make an unreadable failure message.
    std::string installedProgram() const { return test::shortMd5(test::readNative(m_tool / "tool.ryx")); }

    std::shared_ptr<const protocol::SigningKey> m_key = protocol::SigningKey::generate().value;
};

class SignedRollbackProcessTest : public SignedRollbackTest,
                                  public ::testing::WithParamInterface<SignedRollback> {};

TEST_P(SignedRollbackProcessTest, RemembersTheFailedSequence) {
    const SignedRollback& c = GetParam();
    if (c.failedRecordUnwritable) {
        fs::create_directory(m_install / "release.bad");
    }
    serveSigned("2", 20, c.program, "new data");

    runUpdater(c.rolledBack);
    EXPECT_EQ(installedProgram(), test::shortMd5(c.rolledBack ? m_program : c.program));
    EXPECT_EQ(test::readNative(m_tool / "data.txt"), c.rolledBack ? "old data" : "new data");
    EXPECT_EQ(fetchesOf("2"), 2) << ::testing::PrintToString(m_requests);
    EXPECT_EQ(log().find("release.bad: cannot be written") != std::string::npos, c.failedRecordUnwritable)
        << log();

    serveSigned("2", c.secondSequence, c.program, "new data");
    runUpdater(c.rolledBack && c.triedAgain);
    EXPECT_EQ(fetchesOf("2"), c.triedAgain ? 4 : 2) << ::testing::PrintToString(m_requests);
    EXPECT_EQ(installedProgram(), test::shortMd5(c.rolledBack ? m_program : c.program));
}

const std::string failsToStart = "#!/bin/sh\nexit 1\n";

INSTANTIATE_TEST_SUITE_P(
    Releases, SignedRollbackProcessTest,
    ::testing::Values(SignedRollback{"sameSequenceIsNotTriedAgain", failsToStart, true, 20, false},
                      SignedRollback{"reSignedHigherIsTriedAgain", failsToStart, true, 21, true},
                      // A release that cannot be remembered as failed is tried again, and the log says why.
                      SignedRollback{"unrecordedFailureIsTriedAgain", failsToStart, true, 20, true, true},
                      // Killed before it could register its window, as the end of a session kills it.
                      SignedRollback{"killedKeepsTheRelease",
                                     "#!/bin/sh\necho killed >> \"$QIWU_RECORD_FILE\"\nkill -KILL $$\n",
                                     false, 20, false}),
    [](const ::testing::TestParamInfo<SignedRollback>& info) { return info.param.name; });

// A sequence that cannot be recorded would leave the way open to an older release: the release is not
// installed, the installed program starts as it is, and the log says why.
TEST_F(SignedRollbackTest, ASequenceThatCannotBeRecordedStopsTheInstall) {
    fs::create_directory(m_install / "release.seq");
    serveSigned("2", 20, m_program + "release 2", "new data");

    runUpdater(false);
    EXPECT_EQ(installedProgram(), test::shortMd5(m_program));
    EXPECT_EQ(test::readNative(m_tool / "data.txt"), "old data");
    EXPECT_EQ(fetchesOf("2"), 0) << ::testing::PrintToString(m_requests);
    EXPECT_NE(log().find("release.seq: not installed, cannot be written"), std::string::npos) << log();
}

} // namespace
} // namespace qiwu::updater
