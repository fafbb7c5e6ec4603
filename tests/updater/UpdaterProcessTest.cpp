// The real updater program against a real update server on loopback: it reads the run request, brings
// the unit's files up to date, starts the unit's program with "-ryx" and ends with exit code 0. The
// server is the demo server and, for compatibility with what the maker runs, nginx, each on a free port
// that the install's settings name with the update server's host.
#include "common/os/Encoding.h"
#include "common/os/FileSystem.h"
#include "tests/common/http/TestServers.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/DemoServerProcess.h"
#include "tests/support/LoopbackPort.h"
#include "tests/support/LoopbackSocket.h"
#include "tests/support/ShortDigest.h"
#include "tests/support/TempFolder.h"
#include "tests/support/UpdaterInstall.h"
#include "tests/support/WaitFor.h"
#include "tests/support/WindowClose.h"
#include "updater/UnitCheck.h"

#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace qiwu::updater {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::shortMd5;

std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

enum class Digest { ofServed, empty, upperOfServed };

// One line of the manifest and what the run must do with it.
struct Entry {
    std::string fileName;
    std::string served;               // the content behind the address
    std::optional<std::string> local; // the file before the run; nullopt: missing
    Digest digest = Digest::ofServed;
    bool address = true;
    bool fetched = false;             // the server sees a request for the address
    std::optional<std::string> after; // the file after the run; nullopt: missing
};

// Stand-ins in the table: the test program's bytes, and the test's temporary folder in the programs'
// path form.
constexpr std::string_view programMark = "<program>";
constexpr std::string_view rootMark = "<root>";

struct Case {
    std::string name;
    std::string runTarget;
    std::string programName; // [wm] name, the launcher's program
    bool serverUp = true;
    bool started = true;
    std::vector<Entry> entries;
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

class UpdaterProcessTest : public ::testing::TestWithParam<Case>, protected test::UpdaterInstall {
protected:
    UpdaterProcessTest() {
        fs::create_directories(m_install / "app");
        m_program = test::readNative(test::testProgram("record_args"));
        EXPECT_FALSE(m_program.empty());
        // What a run starts outlives the updater, which ends at once: this process inherits it, so that
        // a run that must start nothing can be seen to have started nothing.
        prctl(PR_SET_CHILD_SUBREAPER, 1);
    }
    ~UpdaterProcessTest() override { prctl(PR_SET_CHILD_SUBREAPER, 0); }

    // The unit's folder in the install and its manifest's place in the served tree. The run target is
    // GBK, as the state file holds it; the names on disk are UTF-8.
    static std::string nativeKey(const std::string& runTarget) {
        return os::gbkToUtf8(runTarget).value_or(runTarget);
    }
    fs::path unitFolder(const std::string& runTarget) const {
        return runTarget == "pt" ? m_install : m_install / "app" / nativeKey(runTarget);
    }
    fs::path manifestFile(const std::string& runTarget) const {
        return runTarget == "pt" ? m_tree / "app" / "1.txt" : m_tree / "app" / nativeKey(runTarget) / "1.txt";
    }

    std::string content(const std::string& text) const { return text == programMark ? m_program : text; }

    // Writes the settings with the update server on port, the state file, the local files, the served
    // files and the manifest. Entry i is served at /files/i so that the server log tells which entries
    // were fetched.
    void prepare(const std::string& runTarget, const std::string& programName,
                 const std::vector<Entry>& entries, int port) {
        const std::string origin = "127.0.0.1:" + std::to_string(port);
        test::writeNative(m_install / "qiwu.ini", "[settings]\r\nupdate_host=" + origin + "\r\n");
        test::writeNative(m_install / "ryxtx.ini",
                          "[wm]\r\nrun=" + runTarget + "\r\nname=" + programName + "\r\n");
        fs::create_directories(m_tree / "files");
        std::string lines;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const Entry& entry = entries[i];
            const std::string served = content(entry.served);
            test::writeNative(m_tree / "files" / std::to_string(i), served);
            if (entry.local) {
                const fs::path local = localFile(runTarget, programName, entry);
                fs::create_directories(local.parent_path());
                test::writeNative(local, content(*entry.local));
                fs::permissions(local, fs::perms::owner_all, fs::perm_options::add);
            }
            const std::string digest = entry.digest == Digest::empty           ? std::string{}
                                       : entry.digest == Digest::upperOfServed ? upper(shortMd5(served))
                                                                               : shortMd5(served);
            const std::string address =
                entry.address ? "http://" + origin + "/files/" + std::to_string(i) : std::string{};
            lines += manifestName(entry.fileName) + "|" + digest + "|" + address + "\r\n";
        }
        if (runTarget.find('\\') == std::string::npos) {
            fs::create_directories(manifestFile(runTarget).parent_path());
            test::writeNative(manifestFile(runTarget), "[v]1.0[/v][w]" + os::utf8ToGbk("正在更新").value() +
                                                           "[/w][up]\r\n" + lines + "[/up]");
        }
    }

    std::string manifestName(const std::string& fileName) const {
        return fileName.rfind(rootMark, 0) == 0 ? m_root.path() + fileName.substr(rootMark.size()) : fileName;
    }

    fs::path localFile(const std::string& runTarget, const std::string& programName,
                       const Entry& entry) const {
        if (entry.fileName == "pt") {
            return unitFolder(runTarget) / (runTarget == "pt" ? programName : nativeKey(runTarget) + ".ryx");
        }
        const bool rooted = entry.fileName.rfind(rootMark, 0) == 0;
        std::string native = rooted ? entry.fileName.substr(rootMark.size() + 1) : entry.fileName;
        std::replace(native.begin(), native.end(), '\\', '/');
        return (rooted ? m_root.native() : unitFolder(runTarget)) / native;
    }

    // Starts the server on a free port and waits until it listens; the port, nullopt when that failed.
    virtual std::optional<int> startServer() {
        m_server = std::make_unique<test::DemoServerProcess>(m_tree);
        return m_server->port() > 0 ? std::optional<int>(m_server->port()) : std::nullopt;
    }

    // The requests the server has logged, one line each: method, target, status and body bytes.
    virtual std::vector<std::string> requests() {
        return m_server ? m_server->requests() : std::vector<std::string>{};
    }

    // Runs the updater from another folder (it works in its own folder all the same) and gives its
    // exit code.
    std::optional<int> runUpdater() {
        fs::current_path(m_root.native());
        m_childrenBefore = test::childProcessIds();
        test::ChildProcess updater((m_install / "up.ryx").string());
        if (!updater.started()) {
            return std::nullopt;
        }
        return updater.waitForExit(30s);
    }

    void checkRun(const Case& c);

    // After the updater has ended: a program it started has either recorded and ended, or runs on
    // (or has ended unwaited for) as a child of this process.
    bool startedNothing() const {
        return !fs::exists(m_record) && test::childProcessIds() == m_childrenBefore;
    }
    std::string expectedLine(const fs::path& program) const {
        return m_install.string() + "\t" + program.string() + "\t-ryx\t\n";
    }

    std::string m_program;
    std::unique_ptr<test::DemoServerProcess> m_server;
    std::vector<pid_t> m_childrenBefore; // of this process, as the last run started
};

void UpdaterProcessTest::checkRun(const Case& c) {
    // Without a server, the settings name a port that refuses connections.
    const test::RefusingPort refusing;
    std::optional<int> port = refusing.port();
    if (c.serverUp && !(port = startServer())) {
        FAIL() << "the server did not start";
    }
    prepare(c.runTarget, c.programName, c.entries, *port);
    // Would the run target be used as a path, this is the program it would start.
    fs::create_directories(m_install / "x");
    fs::copy_file(test::testProgram("record_args"), m_install / "x.ryx");

    EXPECT_EQ(runUpdater(), 0);

    const std::vector<std::string> lines = requests();
    for (std::size_t i = 0; i < c.entries.size(); ++i) {
        const Entry& entry = c.entries[i];
        SCOPED_TRACE(entry.fileName);
        const std::string target = "GET /files/" + std::to_string(i) + " ";
        const auto fetches = std::count_if(
            lines.begin(), lines.end(), [&](const std::string& line) { return line.rfind(target, 0) == 0; });
        EXPECT_EQ(fetches, entry.fetched ? 1 : 0);
        const fs::path local = localFile(c.runTarget, c.programName, entry);
        if (entry.after) {
            EXPECT_EQ(test::readNative(local), content(*entry.after));
        } else {
            EXPECT_FALSE(fs::exists(local));
        }
    }
    if (!c.started) {
        EXPECT_EQ(lines, std::vector<std::string>{});
        EXPECT_TRUE(startedNothing()) << test::readNative(m_record);
        return;
    }
    const fs::path program = c.runTarget == "pt"
                                 ? m_install / c.programName
                                 : unitFolder(c.runTarget) / (nativeKey(c.runTarget) + ".ryx");
    EXPECT_EQ(recordedText(), expectedLine(program));
}

TEST_P(UpdaterProcessTest, bringsTheUnitUpToDateAndStartsItsProgram) {
    checkRun(GetParam());
}

// The same runs against nginx, as the maker serves the files: a static tree.
class UpdaterNginxTest : public UpdaterProcessTest {
protected:
    static constexpr const char* nginx = "/usr/sbin/nginx";

    std::optional<int> startServer() override {
        const fs::path folder = m_root.native() / "nginx";
        fs::create_directories(folder / "temp");
        const std::string f = folder.string();
        // With a master process, nginx run as root hands requests to "nobody", who cannot read the
        // test's folder; the directive keeps that working should the master process be switched on.
        const std::string user = geteuid() == 0 ? "user root;\n" : "";
        const auto configure = [&](int port) {
            test::writeNative(
                folder / "nginx.conf",
                user + "daemon off;\nmaster_process off;\nworker_processes 1;\npid " + f +
                    "/nginx.pid;\nerror_log " + f + "/error.log;\nevents { worker_connections 64; }\n" +
                    "http {\n  log_format lines '$request_method $request_uri $status $body_bytes_sent';\n" +
                    "  access_log " + f + "/access.log lines;\n  client_body_temp_path " + f +
                    "/temp/body;\n  proxy_temp_path " + f + "/temp/proxy;\n  fastcgi_temp_path " + f +
                    "/temp/fastcgi;\n  uwsgi_temp_path " + f + "/temp/uwsgi;\n  scgi_temp_path " + f +
                    "/temp/scgi;\n  server {\n    listen 127.0.0.1:" + std::to_string(port) + ";\n    root " +
                    m_tree.string() + ";\n  }\n}\n");
        };
        // nginx cannot report a port of its own choosing: it is given one that was free a moment ago,
        // and should another program have taken that port meanwhile, the next one.
        for (int attempt = 0; attempt < 3; ++attempt) {
            const int port = test::refusedPort();
            configure(port);
            m_nginx = std::make_unique<test::ChildProcess>(
                nginx, std::vector<std::string>{"-p", f, "-c", f + "/nginx.conf", "-e", f + "/error.log"});
            if (test::waitFor([&] { return test::portAnswers("127.0.0.1", port) || !m_nginx->running(); },
                              10s) &&
                m_nginx->running()) {
                return port;
            }
        }
        ADD_FAILURE() << test::readNative(folder / "error.log");
        return std::nullopt;
    }

    std::vector<std::string> requests() override {
        std::vector<std::string> lines;
        std::istringstream log(test::readNative(m_root.native() / "nginx" / "access.log"));
        for (std::string line; std::getline(log, line);) {
            lines.push_back(line);
        }
        return lines;
    }

    std::unique_ptr<test::ChildProcess> m_nginx;
};

TEST_P(UpdaterNginxTest, bringsTheUnitUpToDateAndStartsItsProgram) {
    if (!fs::exists(nginx)) {
        GTEST_SKIP() << "no nginx at " << nginx;
    }
    checkRun(GetParam());
}

const std::string same = "same content";
const std::string program(programMark);

const Case applicationEntryRows{
    "applicationEntryRows",
    "tool",
    "",
    true,
    true,
    {
        {"pt", program, std::nullopt, Digest::ofServed, true, true, program},
        {"stale.txt", "new data", "stale data", Digest::ofServed, true, true, "new data"},
        {"same.txt", same, same, Digest::ofServed, true, false, same},
        {"kept.txt", "server data", "local data", Digest::empty, true, false, "local data"},
        {"added.txt", "added data", std::nullopt, Digest::empty, true, true, "added data"},
        {"nowhere.txt", "data", std::nullopt, Digest::ofServed, false, false, std::nullopt},
        // The folders of a file are created.
        {"sub\\missing\\deep.txt", "data", std::nullopt, Digest::ofServed, true, true, "data"},
    }};
// Content that does not match its digest is fetched on every run and never installed, and neither is
// any other file of the unit: a unit is installed whole or not at all.
const Case fileThatDoesNotMatchKeepsTheUnitAsItWas{
    "fileThatDoesNotMatchKeepsTheUnitAsItWas",
    "tool",
    "",
    true,
    true,
    {
        {"pt", program, program, Digest::ofServed, true, false, program},
        {"stale.txt", "new data", "stale data", Digest::ofServed, true, true, "stale data"},
        {"sub\\added.txt", "added data", std::nullopt, Digest::empty, true, true, std::nullopt},
        {"bad.txt", "data", "old data", Digest::upperOfServed, true, true, "old data"},
    }};
const Case launcherNamedByTheStateFile{
    "launcherNamedByTheStateFile",
    "pt",
    "launcher.ryx",
    true,
    true,
    {
        {"pt", program, "old launcher", Digest::ofServed, true, true, program},
        {"lib.dat", "library", std::nullopt, Digest::ofServed, true, true, "library"},
        {"same.dat", same, same, Digest::ofServed, true, false, same},
    }};

std::string caseName(const ::testing::TestParamInfo<Case>& info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Runs, UpdaterNginxTest,
                         ::testing::Values(applicationEntryRows, launcherNamedByTheStateFile), caseName);

INSTANTIATE_TEST_SUITE_P(
    Runs, UpdaterProcessTest,
    ::testing::Values(
        applicationEntryRows, launcherNamedByTheStateFile, fileThatDoesNotMatchKeepsTheUnitAsItWas,
        Case{"serverDown",
             "tool",
             "",
             false,
             true,
             {
                 {"pt", "new program", program, Digest::ofServed, true, false, program},
                 {"data.txt", "new data", "old data", Digest::ofServed, true, false, "old data"},
             }},
        Case{"fileNamesLeadingOutOfTheUnit",
             "tool",
             "",
             true,
             true,
             {
                 {"pt", program, program, Digest::ofServed, true, false, program},
                 {"..\\..\\..\\sentinel", "evil", "sentinel", Digest::ofServed, true, false, "sentinel"},
                 {"..\\..\\..\\new-sentinel", "evil", std::nullopt, Digest::empty, true, false, std::nullopt},
                 {std::string(rootMark) + "\\sentinel", "evil", "sentinel", Digest::empty, true, false,
                  "sentinel"},
             }},
        // A key of Chinese characters: its manifest is asked for by the key's GBK bytes, percent-encoded,
        // which the server maps onto its UTF-8 names, and its folder and program have UTF-8 names.
        Case{"chineseKey",
             "\xBC\xC7\xCA\xC2\xB1\xBE", // 记事本
             "",
             true,
             true,
             {
                 {"pt", program, std::nullopt, Digest::ofServed, true, true, program},
                 {"stale.txt", "new data", "stale data", Digest::ofServed, true, true, "new data"},
                 {"same.txt", same, same, Digest::ofServed, true, false, same},
             }},
        // Its trail byte reads as a backslash: no key, so nothing is asked for and nothing started.
        Case{"keyWhoseTrailByteIsABackslash", "\x95\x5C", "", true, false, {}},
        Case{"runTargetLeadingOutOfTheAppFolder", "..\\x", "", true, false, {}},
        // "/app/./1.txt" is the launcher's manifest: a second launcher would land in "app" as "..ryx".
        Case{"dotRunTarget",
             ".",
             "",
             true,
             false,
             {{"pt", program, std::nullopt, Digest::ofServed, true, false, std::nullopt}}}),
    caseName);

// The digest cache a run leaves beside the unit's staging folder: the next run of the unchanged unit
// fetches nothing, and a file edited since, with its size and modification time kept, is fetched.
class UpdaterDigestCacheTest : public UpdaterProcessTest {
protected:
    // Runs the updater and gives the entries it fetched, by number.
    std::vector<std::string> runAndListFetches() {
        EXPECT_EQ(runUpdater(), 0);
        std::vector<std::string> fetched;
        for (const std::string& line : requests()) {
            if (line.rfind("GET /files/", 0) == 0) {
                fetched.push_back(line.substr(11, line.find(' ', 11) - 11));
            }
        }
        return fetched;
    }
};

TEST_F(UpdaterDigestCacheTest, aSecondRunSeesAnEditThatKeepsSizeAndTime) {
    const std::optional<int> port = startServer();
    ASSERT_TRUE(port);
    const std::vector<Entry> entries = {
        {"pt", program, program, Digest::ofServed, true, false, program},
        {"a.dat", "first", "first", Digest::ofServed, true, false, "first"},
        {"b.dat", "second", "second", Digest::ofServed, true, false, "second"}};
    prepare("tool", "", entries, *port);
    const fs::path unit = unitFolder("tool");
    // Files are recorded only once their last change is settled.
    const std::int64_t written = os::nativeFileStatus((unit / "b.dat").string())->changedNs;
    ASSERT_TRUE(test::waitFor([&] { return updater::changeIsSettled(written, os::coarseClockNs()); }));

    EXPECT_EQ(runAndListFetches(), std::vector<std::string>{});
    EXPECT_TRUE(fs::exists(unit / ".staging.digests"));
    EXPECT_EQ(runAndListFetches(), std::vector<std::string>{});

    const fs::file_time_type modified = fs::last_write_time(unit / "b.dat");
    test::writeNative(unit / "b.dat", "dnoces");
    fs::last_write_time(unit / "b.dat", modified);
    EXPECT_EQ(runAndListFetches(), std::vector<std::string>{"2"});
    EXPECT_EQ(test::readNative(unit / "b.dat"), "second");
}

// The launcher's program name comes from the shared state file, which any program of the user can
// write: a name of one of the installation's own files must not have the launcher's download written
// over it. The launcher is installed and started under its shipped name instead.
class UpdaterLauncherNameTest : public UpdaterProcessTest {};

TEST_F(UpdaterLauncherNameTest, aLauncherNamedLikeAFileOfTheInstallationGetsItsShippedName) {
    const std::optional<int> port = startServer();
    ASSERT_TRUE(port);
    const std::vector<std::string> files = {"release.seq",   "release.bad",    "reg.ryx",
                                            "up.log",        "platform.log",   ".staging.digests",
                                            ".staging.lock", ".staging.up.ryx"};
    const std::vector<std::string> folders = {".staging", "app", "webpanes"};
    const std::vector<std::string> names = {"qiwu.ini", "ryxtx.ini", "up.ryx", "QIWU.INI"};
    std::vector<std::string> rows = names;
    rows.insert(rows.end(), files.begin(), files.end());
    rows.insert(rows.end(), folders.begin(), folders.end());
    // The files the run writes itself.
    const auto written = [](const std::string& name) {
        return name == "up.log" || name == ".staging.digests";
    };
    const auto installFiles = [&] {
        std::map<std::string, std::string> found;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(m_install)) {
            const std::string name = fs::relative(entry.path(), m_install).string();
            if (entry.is_regular_file() && !written(name) && name != "platform") {
                found[name] = test::readNative(entry.path());
            }
        }
        return found;
    };
    // The names of the files that changed, came or went: their content may be a program.
    const auto changedFiles = [](const std::map<std::string, std::string>& before,
                                 const std::map<std::string, std::string>& after) {
        std::set<std::string> names;
        for (const auto& [name, content] : before) {
            if (!after.contains(name) || after.at(name) != content) {
                names.insert(name);
            }
        }
        for (const auto& [name, content] : after) {
            if (!before.contains(name)) {
                names.insert(name);
            }
        }
        return names;
    };
    for (const std::string& name : rows) {
        SCOPED_TRACE(name);
        fs::remove_all(m_install);
        fs::remove(m_record);
        fs::create_directories(m_install / "app");
        installUpdater();
        for (const std::string& file : files) {
            test::writeNative(m_install / file, file + " of the installation");
        }
        for (const std::string& folder : folders) {
            fs::create_directories(m_install / folder);
        }
        prepare("pt", name, {{"pt", program, std::nullopt, Digest::ofServed, true, true, program}}, *port);
        const std::map<std::string, std::string> before = installFiles();

        EXPECT_EQ(runUpdater(), 0);

        EXPECT_TRUE(test::readNative(m_install / "platform") == m_program);
        EXPECT_EQ(recordedText(), expectedLine(m_install / "platform"));
        EXPECT_EQ(changedFiles(before, installFiles()), std::set<std::string>{});
        if (written(name)) {
            EXPECT_FALSE(test::readNative(m_install / name) == m_program);
        }
    }
}

// A hostile update server, for the manifest or for a download: each run still ends within its
// deadline, having written nothing from the server and started the unit's program, and the updater
// never holds much memory.
struct HostileCase {
    std::string name;
    bool atTheManifest; // else at the one download the manifest names
    std::function<test::RawHttpServer::Reply()> reply;
    std::chrono::seconds deadline;
    // The user is told that the file is larger than a download may bring, and closes the box.
    bool toldTooLarge = false;
};

void PrintTo(const HostileCase& c, std::ostream* out) {
    *out << c.name;
}

class UpdaterHostileServerTest : public ::testing::TestWithParam<HostileCase>,
                                 protected test::UpdaterInstall {
protected:
    // The most a run may hold resident: the program itself under the test display holds some 40 MiB,
    // a decoded gigabyte or an endless body far more. AddressSanitizer's shadow memory and the freed
    // blocks it keeps in quarantine add a few hundred MiB.
#if defined(__SANITIZE_ADDRESS__)
    static constexpr long peakBoundKiB = 640 * 1024;
#else
    static constexpr long peakBoundKiB = 256 * 1024;
#endif
    static constexpr std::string_view maxDownloadBytes = "16777216";

    UpdaterHostileServerTest() {
        test::clearProxyEnvironment();
        fs::create_directories(m_tool);
        fs::copy_file(test::testProgram("record_args"), m_tool / "tool.ryx");
        test::writeNative(m_install / "ryxtx.ini", "[wm]\r\nrun=tool\r\nname=platform\r\n");
    }
};

TEST_P(UpdaterHostileServerTest, failsTheRequestAndStartsTheProgram) {
    const HostileCase& c = GetParam();
    test::RawHttpServer files(c.atTheManifest ? test::RawHttpServer::Reply{test::okReply("unused")}
                                              : c.reply());
    const std::string manifest =
        "[v]1.0[/v][w]w[/w][up]\r\ndata.bin||" + files.url("/data.bin") + "\r\n[/up]";
    test::RawHttpServer manifests(c.atTheManifest ? c.reply()
                                                  : test::RawHttpServer::Reply{test::okReply(manifest)});
    test::writeNative(m_install / "qiwu.ini",
                      "[settings]\r\nupdate_host=127.0.0.1:" + std::to_string(manifests.port()) +
                          "\r\nmax_download_bytes=" + std::string(maxDownloadBytes) + "\r\n");

    fs::current_path(m_root.native());
    test::ChildProcess updater((m_install / "up.ryx").string());
    ASSERT_TRUE(updater.started());
    const auto start = std::chrono::steady_clock::now();
    if (c.toldTooLarge) {
        EXPECT_TRUE(test::closeWindowTitled("错误", c.deadline + 15s));
    }
    EXPECT_EQ(updater.waitForExit(c.deadline + 15s), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, c.deadline + 15s);

    ASSERT_TRUE(updater.peakResidentKiB());
    EXPECT_LT(*updater.peakResidentKiB(), peakBoundKiB);
    EXPECT_EQ(manifests.requests().size(), 1U);
    EXPECT_EQ(files.requests().size(), c.atTheManifest ? 0U : 1U);
    EXPECT_FALSE(fs::exists(m_install / "app" / "tool" / "data.bin"));
    EXPECT_EQ(recordedText(), m_install.string() + "\t" + (m_tool / "tool.ryx").string() + "\t-ryx\t\n");
}

INSTANTIATE_TEST_SUITE_P(
    Servers, UpdaterHostileServerTest,
    ::testing::Values(HostileCase{"manifestUnderThreeGzipCodings", true, test::gzipBombReply, 10s},
                      HostileCase{"endlessManifest", true,
                                  [] { return test::endlessChunkedReply(std::size_t{1} << 30); }, 10s},
                      // The one run that takes its real deadline: nothing else shows that the updater gives
                      // up a manifest that never ends in time. The server stops dripping well after it.
                      HostileCase{"drippingManifest", true, [] { return test::drippingReply(240); }, 60s},
                      HostileCase{"downloadUnderThreeGzipCodings", false, test::gzipBombReply, 10s},
                      HostileCase{"downloadDecodingPastTheCap", false,
                                  [] {
                                      const std::string body = test::gzippedZeros(std::size_t{1} << 30);
                                      return test::RawHttpServer::Reply{
                                          test::okReply(body, "Content-Encoding: gzip\r\n")};
                                  },
                                  10s},
                      HostileCase{"endlessDownload", false,
                                  [] { return test::endlessChunkedReply(std::size_t{1} << 30); }, 10s, true}),
    [](const ::testing::TestParamInfo<HostileCase>& info) { return info.param.name; });

} // namespace
} // namespace qiwu::updater
