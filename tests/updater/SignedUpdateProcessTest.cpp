// The real updater against the demo update server with signed releases: for each way the install can
// be configured and each way a manifest or a file can be tampered with on its way, the run installs
// only an intact manifest signed with a configured key for the unit, current and with an expiry that
// has not passed. After a
// refusal the install is byte for byte what it was, and the installed program starts all the same.
#include "common/os/Encoding.h"
#include "common/protocol/AcceptedSequences.h"
#include "common/protocol/InstallLayout.h"
#include "common/protocol/ReleaseSigning.h"
#include "tests/common/http/TestServers.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/DemoServerProcess.h"
#include "tests/support/LoopbackSocket.h"
#include "tests/support/ShortDigest.h"
#include "tests/support/TempFolder.h"
#include "tests/support/UpdaterInstall.h"
#include "tests/support/WindowClose.h"
#include "updater/DigestCache.h"
#include "updater/InstallJournal.h"
#include "updater/KeptManifest.h"
#include "updater/UpdateLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace qiwu::updater {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using protocol::Refusal;

// Where the Range line of a request's head lines asks the content to start; 0 without one. Every fresh
// download asks for "bytes=0-", so only an offset above 0 takes up a part.
std::size_t rangeStartOf(const std::vector<std::string>& lines) {
    const auto range = std::find_if(lines.begin(), lines.end(),
                                    [](const std::string& line) { return line.rfind("Range:", 0) == 0; });
    return range == lines.end() ? 0 : std::stoul(range->substr(range->find('=') + 1));
}

// What the install trusts.
enum class Keys { None, Wrong, Right, SecondOfTwo };
// What the server (or whoever answers in its place) serves.
enum class Served {
    Intact,
    SignedByteFlipped,
    SignatureRemoved,
    EntrySha256Changed,
    FileChangedOnServer,
    OtherUnitsManifest,
    LowerSequence,
    Expired,
    NeverExpires
};

// The reason shown and logged when a key is configured; None for the one row that installs.
Refusal refusalFor(Keys keys, Served served) {
    if (keys == Keys::Wrong) {
        return Refusal::BadSignature;
    }
    switch (served) {
    case Served::Intact:
        return Refusal::None;
    case Served::SignedByteFlipped:
    case Served::SignatureRemoved:
    case Served::EntrySha256Changed:
        return Refusal::BadSignature;
    case Served::FileChangedOnServer:
        return Refusal::FileMismatch;
    case Served::OtherUnitsManifest:
        return Refusal::WrongUnit;
    case Served::LowerSequence:
        return Refusal::Rollback;
    case Served::Expired:
        return Refusal::Expired;
    case Served::NeverExpires:
        return Refusal::NoExpiry;
    }
    return Refusal::None;
}

std::shared_ptr<const protocol::SigningKey> newKey() {
    return protocol::SigningKey::generate().value;
}

// Every regular file below folder by its relative path, with its content.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            files[fs::relative(entry.path(), folder).string()] = test::readNative(entry.path());
        }
    }
    return files;
}

// The paths whose content differs between two snapshots, or that only one of them holds: a failure
// names the files instead of printing (and diffing) whole programs.
std::vector<std::string> changedFiles(const std::map<std::string, std::string>& before,
                                      const std::map<std::string, std::string>& after) {
    std::vector<std::string> changed;
    for (const auto& [path, content] : before) {
        const auto now = after.find(path);
        if (now == after.end() || now->second != content) {
            changed.push_back(path);
        }
    }
    for (const auto& [path, content] : after) {
        if (!before.contains(path)) {
            changed.push_back(path);
        }
    }
    return changed;
}

std::string flipByte(std::string text, std::size_t at) {
    text[at] = static_cast<char>(text[at] ^ 0x01);
    return text;
}

class SignedUpdateProcessTest : public ::testing::TestWithParam<std::tuple<Keys, Served>>,
                                protected test::UpdaterInstall {
protected:
    SignedUpdateProcessTest() {
        fs::create_directories(m_tree / "app" / "tool");
        fs::create_directories(m_tree / "files");
        m_oldProgram = test::readNative(testProgramUnderTest("record_args"));
        // Bytes after the end of a program's image change its file, not what it does.
        m_newProgram = m_oldProgram + "release 2";
        installProgram(m_oldProgram);
        test::writeNative(m_tool / "data.txt", "old data");
    }

    // The unit's manifest listing the program and the data file as served at port, signed by key.
    std::string manifest(const protocol::SigningKey& key, const protocol::ReleaseFacts& facts, int port,
                         const std::string& program, const std::string& data) const {
        const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/files/";
        const auto file = [](const char* name, const std::string& content) {
            return protocol::ReleaseFile{name, test::shortMd5(content),
                                         protocol::FileCheck{protocol::sha256Hex(content), content.size()}};
        };
        const protocol::Checked<text::Text> plain =
            protocol::composeUnitManifest({"2.0", os::utf8ToGbk("正在更新").value()}, base,
                                          {file("tool.ryx", program), file("data.txt", data)}, "tool.ryx");
        EXPECT_TRUE(plain.ok()) << plain.error;
        const protocol::Checked<text::Text> signedManifest = protocol::signManifest(plain.value, facts, key);
        EXPECT_TRUE(signedManifest.ok()) << signedManifest.error;
        return signedManifest.value;
    }

    void serve(const std::string& manifestText, const std::string& program, const std::string& data) {
        test::writeNative(m_tree / "app" / "tool" / "1.txt", manifestText);
        test::writeNative(m_tree / "files" / "tool.ryx", program);
        test::writeNative(m_tree / "files" / "data.txt", data);
    }

    void configureWithKeys(const std::string& host, const std::string& releaseKeys) const {
        configure(host, "release_keys=" + releaseKeys + "\r\n");
    }

    // Runs the updater to its end and waits for the program it starts; true when both happened. With
    // told, the run tells the user of a failed download, who closes the box.
    void runUpdater(bool told = false) {
        fs::remove(m_record);
        const std::unique_ptr<test::ChildProcess> updater = startUpdater();
        ASSERT_TRUE(updater->started());
        if (told) {
            EXPECT_TRUE(test::closeWindowTitled("错误", 30s));
        }
        EXPECT_EQ(updater->waitForExit(30s), 0);
        EXPECT_EQ(recordedText(),
                  startedPath(m_install) + "\t" + startedPath(m_tool / "tool.ryx") + "\t-ryx\t\n")
            << "the installed program was not started";
    }

    // Leaves the first part of the program of the signed manifest text in the unit's staging folder,
    // under the name a run that was cut off gives it.
    void stageProgramPart(const std::string& text, std::size_t length) const {
        const std::vector<protocol::ManifestEntry> entries =
            protocol::parseManifest(text.substr(0, text.find("[sign]"))).entries;
        const auto program =
            std::find_if(entries.begin(), entries.end(),
                         [](const protocol::ManifestEntry& entry) { return entry.fileName == "pt"; });
        ASSERT_NE(program, entries.end());
        fs::create_directories(m_tool / ".staging");
        test::writeNative(m_tool / ".staging" /
                              (std::to_string(program - entries.begin()) + "-" +
                               protocol::sha256Hex(m_newProgram) + "-" + std::to_string(m_newProgram.size()) +
                               ".part"),
                          m_newProgram.substr(0, length));
    }

    // The install without the updater's own records, which a refusal is meant to add to, the locks of
    // its installs and the digests of its checks.
    std::map<std::string, std::string> installFiles() const {
        std::map<std::string, std::string> files = snapshot(m_install);
        files.erase(std::string(updateLogFileName));
        files.erase(std::string(protocol::acceptedSequencesFileName));
        std::erase_if(files, [](const auto& file) {
            const fs::path name = fs::path(file.first).filename();
            return name == std::string(installLockFileName) || name == std::string(digestCacheFileName);
        });
        return files;
    }

    std::string m_oldProgram;
    std::string m_newProgram;
};

TEST_P(SignedUpdateProcessTest, InstallsOnlyTheIntactCurrentManifestOfATrustedKey) {
    const auto [keys, served] = GetParam();
    const auto maker = newKey();
    const auto next = newKey();
    const auto stranger = newKey();
    const std::map<Keys, std::string> configured = {
        {Keys::None, ""},
        {Keys::Wrong, protocol::publicKeyBase64(stranger->publicKey())},
        {Keys::Right, protocol::publicKeyBase64(maker->publicKey())},
        {Keys::SecondOfTwo,
         protocol::publicKeyBase64(maker->publicKey()) + "," + protocol::publicKeyBase64(next->publicKey())}};
    const protocol::SigningKey& signer = keys == Keys::SecondOfTwo ? *next : *maker;

    test::DemoServerProcess server(m_tree);
    ASSERT_GT(server.port(), 0);
    configureWithKeys(server.host(), configured.at(keys));
    const std::int64_t now = std::time(nullptr);
    const std::int64_t nextMonth = now + 30 * 24 * 3600;
    const std::string newData = "new data";

    if (served == Served::LowerSequence) {
        // An earlier run took release 20; a replay of release 19 must not bring its files back.
        serve(manifest(signer, {"tool", 20, nextMonth}, server.port(), m_newProgram, newData), m_newProgram,
              newData);
        runUpdater();
        ASSERT_EQ(test::readNative(m_tool / "data.txt"), keys == Keys::Wrong ? "old data" : newData);
    }

    std::string text = manifest(signer, {"tool", 20, nextMonth}, server.port(), m_newProgram, newData);
    std::string servedData = newData;
    switch (served) {
    case Served::Intact:
        break;
    case Served::SignedByteFlipped:
        text = flipByte(text, text.find("2.0"));
        break;
    case Served::SignatureRemoved:
        text = text.substr(0, text.find("[sign]"));
        break;
    case Served::EntrySha256Changed:
        text = flipByte(text, text.find(protocol::sha256Hex(newData)));
        break;
    case Served::FileChangedOnServer:
        servedData = "evil data";
        break;
    case Served::OtherUnitsManifest:
        text = manifest(signer, {"other", 20, nextMonth}, server.port(), m_newProgram, newData);
        break;
    case Served::LowerSequence:
        text = manifest(signer, {"tool", 19, nextMonth}, server.port(), m_oldProgram + "release 1",
                        "release 1 data");
        serve(text, m_oldProgram + "release 1", "release 1 data");
        break;
    case Served::Expired:
        text = manifest(signer, {"tool", 20, now - 60}, server.port(), m_newProgram, newData);
        break;
    case Served::NeverExpires:
        // Validly signed, but whoever captured it could serve it for ever.
        text = manifest(signer, {"tool", 20}, server.port(), m_newProgram, newData);
        break;
    }
    if (served != Served::LowerSequence) {
        serve(text, m_newProgram, servedData);
    }
    const std::map<std::string, std::string> before = installFiles();
    const std::string logBefore = test::readNative(m_install / std::string(updateLogFileName));

    runUpdater();

    const std::string log =
        test::readNative(m_install / std::string(updateLogFileName)).substr(logBefore.size());
    if (keys == Keys::None) {
        // Without a key the manifest is taken as it comes, as it always was: every tampering but a file
        // that does not match its short digest gets through; that one keeps the whole unit as it was.
        EXPECT_NE(log.find("unsigned"), std::string::npos) << log;
        if (served == Served::LowerSequence) {
            EXPECT_EQ(test::readNative(m_tool / "data.txt"), "release 1 data");
        } else {
            // A unit is installed whole or not at all.
            const bool installed = served != Served::FileChangedOnServer;
            EXPECT_EQ(test::readNative(m_tool / "data.txt"), installed ? newData : "old data");
            EXPECT_EQ(test::readNative(m_tool / "tool.ryx") == m_newProgram, installed);
        }
        return;
    }
    const Refusal refusal = refusalFor(keys, served);
    if (refusal == Refusal::None) {
        EXPECT_EQ(test::readNative(m_tool / "tool.ryx"), m_newProgram);
        EXPECT_EQ(test::readNative(m_tool / "data.txt"), newData);
        EXPECT_NE(log.find("accepted sequence 20"), std::string::npos) << log;
        EXPECT_EQ(protocol::AcceptedSequences((os::windowsPath(m_install.string()).value() + "\\release.seq"))
                      .last("tool"),
                  20u);
        return;
    }
    EXPECT_EQ(changedFiles(before, installFiles()), std::vector<std::string>{});
    const std::string reason = os::utf8ToGbk(protocol::refusalText(refusal)).value();
    EXPECT_NE(log.find("refused, " + reason), std::string::npos) << os::gbkToUtf8(log).value_or(log);
}

// A download that an earlier run left part-way in the staging folder is taken up where it stopped:
// the server answers the range, and the whole file is checked against its signed size and SHA-256.
TEST_F(SignedUpdateProcessTest, APartLeftStagedIsTakenUpWithARange) {
    const auto maker = newKey();
    test::DemoServerProcess server(m_tree);
    ASSERT_GT(server.port(), 0);
    configureWithKeys(server.host(), protocol::publicKeyBase64(maker->publicKey()));
    const std::string text =
        manifest(*maker, {"tool", 20, std::time(nullptr) + 3600}, server.port(), m_newProgram, "new data");
    serve(text, m_newProgram, "new data");
    const std::size_t half = m_newProgram.size() / 2;
    stageProgramPart(text, half);

    runUpdater();

    EXPECT_EQ(test::readNative(m_tool / "tool.ryx"), m_newProgram);
    EXPECT_EQ(test::readNative(m_tool / "data.txt"), "new data");
    EXPECT_FALSE(fs::exists(m_tool / ".staging"));
    const std::vector<std::string> requests = server.requests();
    EXPECT_NE(std::find(requests.begin(), requests.end(),
                        "GET /files/tool.ryx 206 " + std::to_string(m_newProgram.size() - half)),
              requests.end())
        << ::testing::PrintToString(requests);
}

// A download cut off part-way leaves its part staged, and the next run asks for the rest only.
TEST_F(SignedUpdateProcessTest, ADownloadCutOffGoesOnWhereItStoppedInTheNextRun) {
    test::clearProxyEnvironment();
    const std::size_t cut = m_newProgram.size() / 3;
    std::vector<std::vector<std::string>> programRequests;
    std::mutex requestsMutex;
    test::RawHttpServer files([&](const std::string& request) {
        if (request.rfind("GET /files/tool.ryx ", 0) != 0) {
            return test::RawHttpServer::Reply{test::okReply("new data")};
        }
        const std::vector<std::string> lines = test::headLines(request);
        {
            const std::lock_guard lock(requestsMutex);
            programRequests.push_back(lines);
        }
        const std::size_t from = rangeStartOf(lines);
        if (from == 0) {
            const std::string whole = test::okReply(m_newProgram);
            return test::RawHttpServer::Reply{whole, whole.size() - (m_newProgram.size() - cut)};
        }
        const std::string rest = m_newProgram.substr(from);
        return test::RawHttpServer::Reply{
            "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::to_string(from) + "-" +
            std::to_string(m_newProgram.size() - 1) + "/" + std::to_string(m_newProgram.size()) +
            "\r\nContent-Length: " + std::to_string(rest.size()) + "\r\n\r\n" + rest};
    });
    const auto maker = newKey();
    test::DemoServerProcess server(m_tree);
    ASSERT_GT(server.port(), 0);
    configureWithKeys(server.host(), protocol::publicKeyBase64(maker->publicKey()));
    serve(manifest(*maker, {"tool", 20, std::time(nullptr) + 3600}, files.port(), m_newProgram, "new data"),
          m_newProgram, "new data");

    runUpdater();
    EXPECT_EQ(test::readNative(m_tool / "tool.ryx"), m_oldProgram);
    EXPECT_EQ(test::readNative(m_tool / "data.txt"), "old data");

    runUpdater();
    EXPECT_EQ(test::readNative(m_tool / "tool.ryx"), m_newProgram);
    EXPECT_EQ(test::readNative(m_tool / "data.txt"), "new data");
    EXPECT_FALSE(fs::exists(m_tool / ".staging"));
    const std::lock_guard lock(requestsMutex);
    ASSERT_EQ(programRequests.size(), 2U);
    EXPECT_NE(std::find(programRequests[1].begin(), programRequests[1].end(),
                        "Range:bytes=" + std::to_string(cut) + "-"),
              programRequests[1].end())
        << ::testing::PrintToString(programRequests[1]);
}

// A server that will not go on from the end of a staged part: the part is thrown away, so that the next
// run fetches the file whole instead of asking for the same range again in every run. A server that
// sends the whole file instead of the range is a start over within the run.
TEST_F(SignedUpdateProcessTest, APartTheServerWillNotGoOnFromIsThrownAway) {
    test::clearProxyEnvironment();
    const std::string size = std::to_string(m_newProgram.size());
    const struct {
        const char* name;
        std::string reply; // to the request for the rest of the part
        bool told;         // the user hears of a failed download
        bool installedAtOnce;
    } cases[] = {
        {"range from another offset",
         "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-" + std::to_string(m_newProgram.size() - 1) +
             "/" + size + "\r\nContent-Length: " + size + "\r\n\r\n" + m_newProgram,
         false, false},
        {"range not satisfiable",
         "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */" + size +
             "\r\nContent-Length: 0\r\n\r\n",
         true, false},
        {"not found", "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", true, false},
        {"whole file", test::okReply(m_newProgram), false, true},
    };
    const auto maker = newKey();
    test::DemoServerProcess server(m_tree);
    ASSERT_GT(server.port(), 0);
    configureWithKeys(server.host(), protocol::publicKeyBase64(maker->publicKey()));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::writeNative(m_tool / "tool.ryx", m_oldProgram);
        test::writeNative(m_tool / "data.txt", "old data");
        std::vector<bool> askedForRange;
        std::mutex requestsMutex;
        test::RawHttpServer files([&](const std::string& request) {
            if (request.rfind("GET /files/tool.ryx ", 0) != 0) {
                return test::RawHttpServer::Reply{test::okReply("new data")};
            }
            const std::vector<std::string> lines = test::headLines(request);
            const bool ranged = rangeStartOf(lines) > 0;
            const std::lock_guard lock(requestsMutex);
            askedForRange.push_back(ranged);
            return test::RawHttpServer::Reply{ranged ? c.reply : test::okReply(m_newProgram)};
        });
        // A sequence of its own per row: each row's manifest must be newer than the last one accepted.
        const std::string text =
            manifest(*maker, {"tool", 20 + static_cast<std::uint64_t>(&c - cases), std::time(nullptr) + 3600},
                     files.port(), m_newProgram, "new data");
        serve(text, m_newProgram, "new data");
        stageProgramPart(text, m_newProgram.size() / 2);

        runUpdater(c.told);
        EXPECT_EQ(test::readNative(m_tool / "tool.ryx") == m_newProgram, c.installedAtOnce);
        EXPECT_FALSE(fs::exists(m_tool / ".staging"));
        if (!c.installedAtOnce) {
            runUpdater();
            EXPECT_TRUE(test::readNative(m_tool / "tool.ryx") == m_newProgram)
                << "the program is not release 2";
            EXPECT_EQ(test::readNative(m_tool / "data.txt"), "new data");
        }
        const std::vector<bool> expected =
            c.installedAtOnce ? std::vector<bool>{true} : std::vector<bool>{true, false};
        const std::lock_guard lock(requestsMutex);
        EXPECT_EQ(askedForRange, expected);
    }
}

// Parts that a run of an earlier manifest left staged go once the unit no longer needs them, also
// when the current manifest has nothing to fetch.
TEST_F(SignedUpdateProcessTest, PartsOfAnEarlierManifestGoWhenNothingIsFetched) {
    const auto maker = newKey();
    test::DemoServerProcess server(m_tree);
    ASSERT_GT(server.port(), 0);
    configureWithKeys(server.host(), protocol::publicKeyBase64(maker->publicKey()));
    stageProgramPart(
        manifest(*maker, {"tool", 20, std::time(nullptr) + 3600}, server.port(), m_newProgram, "new data"),
        m_newProgram.size() / 2);
    serve(manifest(*maker, {"tool", 21, std::time(nullptr) + 3600}, server.port(), m_oldProgram, "old data"),
          m_oldProgram, "old data");

    runUpdater();

    EXPECT_EQ(test::readNative(m_tool / "tool.ryx"), m_oldProgram);
    EXPECT_FALSE(fs::exists(m_tool / ".staging"));
}

// A release offered to a share of the installs reaches an install whose draw is below the share, and
// any install whose unit lacks a file; an install that keeps its release is not held to the release's
// sequence, and takes the same release once the maker raises the share.
TEST_F(SignedUpdateProcessTest, AStagedRolloutReachesTheInstallsOfItsShare) {
    const auto maker = newKey();
    test::DemoServerProcess server(m_tree);
    ASSERT_GT(server.port(), 0);
    configureWithKeys(server.host(), protocol::publicKeyBase64(maker->publicKey()));
    const std::int64_t nextMonth = std::time(nullptr) + 30 * 24 * 3600;
    const fs::path drawFile = m_install / std::string(protocol::rolloutDrawFileName);
    const protocol::AcceptedSequences sequences(os::windowsPath(m_install.string()).value() +
                                                "\\release.seq");
    const std::string newData = "new data";
    const auto serveRelease = [&](std::uint64_t sequence, std::uint32_t share) {
        serve(manifest(*maker, {"tool", sequence, nextMonth, std::nullopt, share}, server.port(),
                       m_newProgram, newData),
              m_newProgram, newData);
    };
    const auto putBackOldRelease = [&](bool whole) {
        test::writeNative(m_tool / "tool.ryx", m_oldProgram);
        fs::permissions(m_tool / "tool.ryx", fs::perms::owner_all, fs::perm_options::add);
        test::writeNative(m_tool / "data.txt", "old data");
        if (!whole) {
            fs::remove(m_tool / "data.txt");
        }
    };
    const auto installed = [&] { return test::readNative(m_tool / "data.txt") == newData; };

    const struct Case {
        const char* name;
        std::optional<int> draw;
        std::uint32_t share;
        bool whole;
        bool installs;
    } cases[] = {
        {"in: a draw below the share", 24, 25, true, true},
        {"out: a draw at the share", 25, 25, true, false},
        {"halted", 0, 0, true, false},
        {"a unit that lacks a file, out of the share", 99, 25, false, true},
        {"the first partial rollout draws", std::nullopt, 0, true, false},
        {"everyone, without a draw", std::nullopt, 100, true, true},
    };
    std::uint64_t sequence = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        putBackOldRelease(c.whole);
        fs::remove(drawFile);
        if (c.draw) {
            test::writeNative(drawFile, "draw=" + std::to_string(*c.draw) + "\r\n");
        }
        serveRelease(++sequence, c.share);
        runUpdater();
        EXPECT_EQ(installed(), c.installs);
        EXPECT_EQ(sequences.last("tool") == sequence, c.installs);
        if (c.draw) {
            EXPECT_EQ(test::readNative(drawFile), "draw=" + std::to_string(*c.draw) + "\r\n");
        } else if (c.share < protocol::fullRollout) {
            const std::string drawn = test::readNative(drawFile);
            ASSERT_TRUE(drawn.starts_with("draw=")) << drawn;
            EXPECT_LT(std::stoi(drawn.substr(5)), 100);
        } else {
            EXPECT_FALSE(fs::exists(drawFile));
        }
    }

    // Raised past the install's draw, the release it kept is taken; a fresh install of a new sequence is
    // no longer needed for it.
    putBackOldRelease(true);
    test::writeNative(drawFile, "draw=60\r\n");
    serveRelease(++sequence, 50);
    runUpdater();
    ASSERT_FALSE(installed());
    const std::string kept = test::readNative(m_tree / "app" / "tool" / "1.txt");
    const std::optional<protocol::SignedForm> form = protocol::readSignedForm(kept);
    ASSERT_TRUE(form);
    const protocol::Checked<text::Text> raised = protocol::resignManifest(
        *form, {{protocol::sequenceLineName, std::to_string(++sequence)}, {protocol::rolloutLineName, "61"}},
        *maker);
    ASSERT_TRUE(raised.ok()) << raised.error;
    test::writeNative(m_tree / "app" / "tool" / "1.txt", raised.value);
    runUpdater();
    EXPECT_TRUE(installed());
    EXPECT_EQ(sequences.last("tool"), sequence);
}

// The manifest is asked for on the condition that it changed since the copy the last run kept; a
// "304 Not Modified" brings that copy back, which is judged as if it had just come: one that no longer
// verifies is thrown away and the manifest fetched whole.
TEST_F(SignedUpdateProcessTest, AnUnchangedManifestComesFromTheKeptCopy) {
    const auto maker = newKey();
    test::DemoServerProcess files(m_tree);
    ASSERT_GT(files.port(), 0);
    const std::int64_t nextMonth = std::time(nullptr) + 30 * 24 * 3600;
    std::mutex mutex;
    std::string current = manifest(*maker, {"tool", 20, nextMonth}, files.port(), m_newProgram, "new data");
    std::string etag = "\"v1\"";
    std::vector<std::string> asked; // the If-None-Match of each manifest request, empty for none
    test::RawHttpServer manifests([&](const std::string& request) {
        const std::lock_guard lock(mutex);
        std::string condition;
        for (const std::string& line : test::headLines(request)) {
            if (line.starts_with("If-None-Match: ")) {
                condition = line.substr(15);
            }
        }
        asked.push_back(condition);
        if (!condition.empty() && condition == etag) {
            return test::RawHttpServer::Reply{"HTTP/1.1 304 Not Modified\r\nETag: " + etag +
                                              "\r\nConnection: close\r\n\r\n"};
        }
        return test::RawHttpServer::Reply{
            test::okReply(current, "ETag: " + etag + "\r\nLast-Modified: Mon, 04 Jan 2027 06:00:00 GMT\r\n")};
    });
    configureWithKeys("127.0.0.1:" + std::to_string(manifests.port()),
                      protocol::publicKeyBase64(maker->publicKey()));
    serve(current, m_newProgram, "new data");
    const fs::path kept = m_tool / std::string(keptManifestFileName);
    const auto keptBody = [&] {
        const std::string bytes = test::readNative(kept);
        return bytes.substr(bytes.find("\r\n\r\n") + 4);
    };
    const auto runAndLog = [&] {
        const std::string before = test::readNative(m_install / std::string(updateLogFileName));
        runUpdater();
        return test::readNative(m_install / std::string(updateLogFileName)).substr(before.size());
    };
    const auto requests = [&] {
        const std::lock_guard lock(mutex);
        return std::exchange(asked, {});
    };

    // 200: nothing kept yet, so nothing to ask with; what came is kept with its validators.
    runAndLog();
    EXPECT_EQ(requests(), std::vector<std::string>{""});
    EXPECT_EQ(test::readNative(m_tool / "data.txt"), "new data");
    EXPECT_EQ(keptBody(), current);
    EXPECT_NE(test::readNative(kept).find("etag=\"v1\"\r\nlast-modified=Mon, 04 Jan 2027"),
              std::string::npos);

    // 304 with a good copy: taken, judged and found current.
    std::string log = runAndLog();
    EXPECT_EQ(requests(), std::vector<std::string>{"\"v1\""});
    EXPECT_NE(log.find("not modified, the kept copy is taken"), std::string::npos) << log;
    EXPECT_NE(log.find("accepted sequence 20"), std::string::npos) << log;

    // 304 with a copy that no longer verifies: thrown away, and the manifest fetched whole.
    std::string spoiled = test::readNative(kept);
    spoiled[spoiled.find("2.0")] = '3';
    test::writeNative(kept, spoiled);
    log = runAndLog();
    EXPECT_EQ(requests(), (std::vector<std::string>{"\"v1\"", ""}));
    EXPECT_NE(log.find("the kept copy is refused, the manifest is fetched whole"), std::string::npos) << log;
    EXPECT_NE(log.find("accepted sequence 20"), std::string::npos) << log;
    EXPECT_EQ(keptBody(), current);

    // A changed ETag: the new release comes whole and is installed, and kept in place of the old.
    {
        const std::lock_guard lock(mutex);
        current = manifest(*maker, {"tool", 21, nextMonth}, files.port(), m_oldProgram, "release 3 data");
        etag = "\"v2\"";
    }
    serve(current, m_oldProgram, "release 3 data");
    log = runAndLog();
    EXPECT_EQ(requests(), std::vector<std::string>{"\"v1\""});
    EXPECT_EQ(test::readNative(m_tool / "data.txt"), "release 3 data");
    EXPECT_EQ(keptBody(), current);
    EXPECT_NE(test::readNative(kept).find("etag=\"v2\""), std::string::npos);
}

// "update_host" with mirrors: the manifest comes from the first host that answers, a file the manifest
// names on a host that is down comes from the same path on the next, and the host that answered is
// asked first by the next run.
TEST_F(SignedUpdateProcessTest, MirrorsStandInForAServerThatIsDown) {
    const auto maker = newKey();
    const test::RefusingPort down;
    const test::RefusingPort alsoDown;
    test::DemoServerProcess mirror(m_tree);
    ASSERT_GT(mirror.port(), 0);
    const std::string downHost = "127.0.0.1:" + std::to_string(down.port());
    const std::string key = protocol::publicKeyBase64(maker->publicKey());
    const std::int64_t nextMonth = std::time(nullptr) + 30 * 24 * 3600;
    const auto runAndLog = [&] {
        const std::string before = test::readNative(m_install / std::string(updateLogFileName));
        runUpdater();
        return test::readNative(m_install / std::string(updateLogFileName)).substr(before.size());
    };
    const auto count = [](const std::string& log, const std::string& text) {
        std::size_t found = 0;
        for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
            ++found;
        }
        return found;
    };

    // The files stand on the host that is down, as the manifest names them.
    serve(manifest(*maker, {"tool", 20, nextMonth}, down.port(), m_newProgram, "new data"), m_newProgram,
          "new data");
    configureWithKeys(downHost + ", " + mirror.host(), key);
    std::string log = runAndLog();
    EXPECT_EQ(test::readNative(m_tool / "data.txt"), "new data");
    EXPECT_EQ(count(log, "no answer, the next mirror is asked"), 1u) << log;
    EXPECT_EQ(count(log, "not served, the next mirror is asked"), 2u) << log;
    EXPECT_EQ(test::readNative(m_install / std::string(protocol::mirrorRecordFileName)),
              "host=" + mirror.host() + "\r\n");

    // The next run asks the mirror that answered first.
    serve(manifest(*maker, {"tool", 21, nextMonth}, down.port(), m_oldProgram, "release 3 data"),
          m_oldProgram, "release 3 data");
    log = runAndLog();
    EXPECT_EQ(test::readNative(m_tool / "data.txt"), "release 3 data");
    EXPECT_EQ(count(log, "no answer, the next mirror is asked"), 0u) << log;

    // All down: nothing is installed, and the program starts as it is.
    configureWithKeys(downHost + "," + "127.0.0.1:" + std::to_string(alsoDown.port()), key);
    log = runAndLog();
    EXPECT_EQ(count(log, "no answer, the next mirror is asked"), 2u) << log;
    EXPECT_NE(log.find("no manifest"), std::string::npos) << log;
    EXPECT_EQ(test::readNative(m_tool / "data.txt"), "release 3 data");
}

std::string rowName(const ::testing::TestParamInfo<std::tuple<Keys, Served>>& info) {
    static const char* const keyNames[] = {"NoKey", "WrongKey", "RightKey", "SecondOfTwoKeys"};
    static const char* const servedNames[] = {"Intact",
                                              "SignedByteFlipped",
                                              "SignatureRemoved",
                                              "EntrySha256Changed",
                                              "FileChangedOnServer",
                                              "OtherUnitsManifest",
                                              "LowerSequence",
                                              "Expired",
                                              "NeverExpires"};
    return std::string(keyNames[static_cast<int>(std::get<0>(info.param))]) + "_" +
           servedNames[static_cast<int>(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(
    Table, SignedUpdateProcessTest,
    ::testing::Combine(::testing::Values(Keys::None, Keys::Wrong, Keys::Right, Keys::SecondOfTwo),
                       ::testing::Values(Served::Intact, Served::SignedByteFlipped, Served::SignatureRemoved,
                                         Served::EntrySha256Changed, Served::FileChangedOnServer,
                                         Served::OtherUnitsManifest, Served::LowerSequence, Served::Expired,
                                         Served::NeverExpires)),
    rowName);

} // namespace
} // namespace qiwu::updater
