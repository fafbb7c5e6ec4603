// The real updater installing a unit of several files from the demo server, with a fault at each file
// step in turn (a write, a rename, a sync or a removal): killed there, or failing there as on a full disk.
// Each time the next run, with the server out of reach, starts the program from a unit that is wholly old or
// wholly new (the program records the digests of its folder at every start), and the run after it,
// with the server, leaves the unit wholly new. A run that recovers may be killed in turn.
#include "tests/support/ChildProcess.h"
#include "tests/support/DemoServerProcess.h"
#include "tests/support/EndAtOnce.h"
#include "tests/support/LoopbackSocket.h"
#include "tests/support/ShortDigest.h"
#include "tests/support/TempFolder.h"
#include "tests/support/UpdaterInstall.h"
#include "tests/support/WaitFor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace qiwu::updater {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The unit's files: its program, a file that changes, files in a sub-folder that exists and in one
// that does not, a file that is new, and one that stays.
struct UnitFile {
    std::string path;
    std::optional<std::string> before;
    std::string after;
};

class InstallFaultProcessTest : public ::testing::TestWithParam<std::string>, protected test::UpdaterInstall {
protected:
    InstallFaultProcessTest() {
        // No display needed, and none shared with the other tests.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        const std::string program = test::readNative(testProgramUnderTest("record_unit"));
        m_files = {{"tool.ryx", program, program + "release 2"},
                   {"a.dat", "old a", "new a"},
                   {"sub\\b.dat", "old b", "new b"},
                   {"new\\deeper\\c.dat", std::nullopt, "new c"},
                   {"d.dat", std::nullopt, "new d"},
                   {"same.dat", "same", "same"}};
        fs::create_directories(m_tree / "app" / "tool");
        fs::create_directories(m_tree / "files");
        m_server = std::make_unique<test::DemoServerProcess>(m_tree);
        EXPECT_GT(m_server->port(), 0);
        std::string lines;
        for (std::size_t i = 0; i < m_files.size(); ++i) {
            test::writeNative(m_tree / "files" / std::to_string(i), m_files[i].after);
            const std::string name = m_files[i].path == "tool.ryx" ? "pt" : m_files[i].path;
            lines += name + "|" + test::shortMd5(m_files[i].after) + "|http://" + m_server->host() +
                     "/files/" + std::to_string(i) + "\r\n";
        }
        test::writeNative(m_tree / "app" / "tool" / "1.txt", "[v]2.0[/v][w]w[/w][up]\r\n" + lines + "[/up]");
    }

    fs::path local(const UnitFile& file) const {
        std::string path = file.path;
        std::replace(path.begin(), path.end(), '\\', '/');
        return m_tool / path;
    }

    // A fresh install of the old release.
    void installOld() {
        fs::remove_all(m_install);
        fs::create_directories(m_tool);
        fs::copy_file(testProgramUnderTest("up_faults.ryx"), m_install / "up_faults.ryx");
        installUpdater();
        configure(m_server->host());
        for (const UnitFile& file : m_files) {
            if (file.before) {
                fs::create_directories(local(file).parent_path());
                test::writeNative(local(file), *file.before);
            }
        }
        fs::permissions(m_tool / "tool.ryx", fs::perms::owner_all, fs::perm_options::add);
    }

    // The line the program records when it starts from the old or the new release.
    std::string recordOf(bool after) const {
        std::set<std::string> entries;
        for (const UnitFile& file : m_files) {
            if (after || file.before) {
                std::string path = file.path;
                std::replace(path.begin(), path.end(), '\\', '/');
                entries.insert(path + ":" + test::shortMd5(after ? file.after : *file.before));
            }
        }
        std::string line;
        for (const std::string& entry : entries) {
            line += entry + "\t";
        }
        return line;
    }

    // Runs an updater of the install with the environment given; its exit code, nothing when it was
    // killed. A run that ends normally has started the program: its record is waited for, so that the
    // program never reads its folder while the next run installs.
    std::optional<int> run(const std::string& program, const std::string& fault) {
        const std::size_t before = records().size();
        setenv("QIWU_FILE_FAULT", fault.c_str(), 1);
        const std::unique_ptr<test::ChildProcess> updater = startUpdater(program);
        EXPECT_TRUE(updater->started());
        std::optional<int> exit = updater->waitForExit(30s);
        if (underWine() && exit == test::endedAtOnceExitCode) {
            // Windows has no signals: the process ended at once has that exit code instead.
            exit.reset();
        }
        if (exit) {
            EXPECT_TRUE(test::waitFor([&] { return records().size() > before; }, 10s))
                << program << " " << fault << " ended with " << *exit << " and started nothing; its log:\n"
                << test::readNative(m_install / "up.log");
        }
        return exit;
    }

    std::string unreachableHost() const { return "127.0.0.1:" + std::to_string(m_unreachable.port()); }

    // After a fault: with the server out of reach the program starts from what the fault left, once
    // the unfinished install has been finished or undone, so from a wholly old or wholly new unit;
    // then the update goes through.
    void expectConvergence(const std::string& context) {
        configure(unreachableHost());
        EXPECT_EQ(run("up.ryx", ""), 0);
        configure(m_server->host());
        EXPECT_EQ(run("up.ryx", ""), 0);
        expectNewRelease(context);
        const std::vector<std::string> lines = records();
        ASSERT_FALSE(lines.empty());
        for (const std::string& line : lines) {
            EXPECT_TRUE(line == recordOf(false) || line == recordOf(true)) << line;
        }
        EXPECT_EQ(lines.back(), recordOf(true));
    }

    void expectNewRelease(const std::string& context) {
        SCOPED_TRACE(context);
        for (const UnitFile& file : m_files) {
            EXPECT_EQ(test::shortMd5(test::readNative(local(file))), test::shortMd5(file.after)) << file.path;
        }
        EXPECT_FALSE(fs::exists(m_tool / ".staging")) << stagingListing();
    }

    std::string stagingListing() const {
        std::string listing;
        for (const fs::directory_entry& entry : fs::directory_iterator(m_tool / ".staging")) {
            listing += entry.path().filename().string() + " ";
        }
        return listing;
    }

    // Refuses connections for the whole test: no other test can listen there meanwhile.
    const test::RefusingPort m_unreachable;
    const fs::path m_steps = m_root.native() / "steps.txt";
    std::unique_ptr<test::DemoServerProcess> m_server;
    std::vector<UnitFile> m_files;
};

TEST_P(InstallFaultProcessTest, TheNextRunConvergesAndNoStartSeesAMix) {
    // A run without a fault tells how many steps an update takes.
    installOld();
    setenv("QIWU_FILE_STEPS", m_steps.c_str(), 1);
    EXPECT_EQ(run("up_faults.ryx", ""), 0);
    unsetenv("QIWU_FILE_STEPS");
    expectNewRelease("without a fault");
    const long steps = std::stol("0" + test::readNative(m_steps));
    ASSERT_GT(steps, 10);
    RecordProperty("file_steps", static_cast<int>(steps));

    ASSERT_EQ(records(), std::vector<std::string>{recordOf(true)});
    // The runs whose fault left the old release in place: the fault must hit at all.
    long leftOld = 0;
    for (long n = 1; n <= steps; ++n) {
        const std::string context = GetParam() + ":" + std::to_string(n);
        SCOPED_TRACE(context);
        fs::remove(m_record);
        installOld();
        const std::optional<int> faulty = run("up_faults.ryx", context);
        EXPECT_EQ(faulty.has_value(), GetParam() != "kill");
        leftOld += test::readNative(m_tool / "a.dat") == "old a" ? 1 : 0;
        expectConvergence(context);
        if (HasFailure()) {
            break;
        }
    }
    EXPECT_GT(leftOld, steps / 2) << "of " << steps << " steps";
}

// A run that finishes or undoes what a killed run left may be killed itself, at any of its steps: the
// run after it must still make the unit whole. Each distinct state a kill leaves (the journal's state
// and the files still staged) is taken once.
class RecoveryFaultProcessTest : public InstallFaultProcessTest {
protected:
    // What a killed run left for the next one to recover; empty when it left no journal.
    std::string leftState() const {
        const fs::path staging = m_tool / ".staging";
        if (!fs::exists(staging / "journal")) {
            return {};
        }
        std::set<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(staging)) {
            const std::string name = entry.path().filename().string();
            // A journal being replaced, under a name of its own each time.
            names.insert(name.starts_with(".qiwu-write-") ? "(new journal)" : name);
        }
        std::string state = test::readNativeLines(staging / "journal").at(1);
        for (const std::string& name : names) {
            state += " " + name;
        }
        return state;
    }
};

TEST_P(RecoveryFaultProcessTest, ARecoveryKilledAtAnyStepIsTakenUpByTheNextRun) {
    const std::string fault = GetParam() + ":";
    std::set<std::string> statesSeen;
    for (long n = 1; n < 200; ++n) {
        installOld();
        if (run("up_faults.ryx", fault + std::to_string(n))) {
            break; // past the last step of an update
        }
        const std::string left = leftState();
        if (left.empty() || !statesSeen.insert(left).second) {
            continue;
        }
        for (long m = 1;; ++m) {
            const std::string context = fault + std::to_string(n) + ", then " + fault + std::to_string(m);
            SCOPED_TRACE(context);
            if (m > 1) {
                installOld();
                ASSERT_FALSE(run("up_faults.ryx", fault + std::to_string(n)));
                ASSERT_EQ(leftState(), left);
            }
            fs::remove(m_record);
            configure(unreachableHost());
            const bool recoveryEnded = run("up_faults.ryx", fault + std::to_string(m)).has_value();
            expectConvergence(context);
            if (recoveryEnded || HasFailure()) {
                break;
            }
        }
        if (HasFailure()) {
            break;
        }
    }
    EXPECT_GT(statesSeen.size(), 3U);
    RecordProperty("states", static_cast<int>(statesSeen.size()));
}

INSTANTIATE_TEST_SUITE_P(Faults, RecoveryFaultProcessTest, ::testing::Values("kill"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

INSTANTIATE_TEST_SUITE_P(Faults, InstallFaultProcessTest, ::testing::Values("kill", "enospc"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

} // namespace
} // namespace qiwu::updater
