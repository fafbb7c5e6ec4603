// The real updater against the demo update server with a signed release that offers delta patches: an
// installed file that a patch starts from is updated by the patch alone; a patch that is missing,
// damaged, made from other content or no smaller than the file costs only the whole download, and the
// unit ends up with the right bytes whichever way they came.
#include "common/delta/DeltaPatch.h"
#include "common/os/Encoding.h"
#include "common/protocol/FileDigest.h"
#include "common/protocol/ReleasePatches.h"
#include "common/protocol/ReleaseSigning.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/DemoServerProcess.h"
#include "tests/support/ShortDigest.h"
#include "tests/support/TempFolder.h"
#include "tests/support/UpdaterInstall.h"
#include "tests/support/WaitFor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>

namespace qiwu::updater {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

enum class Offered {
    // A patch from the installed content.
    Good,
    // Two patches, the installed content's second.
    SecondOfTwo,
    // Listed, but the server has no such file.
    Missing,
    // The server's patch is not the one the manifest names.
    Damaged,
    // Listed as starting from the installed content, but made from another.
    MadeFromOtherContent,
    // Only a patch from a content the install does not hold.
    FromOtherContent,
    // A patch no smaller than the file it makes.
    NotSmaller,
};

struct Case {
    const char* name;
    Offered offered;
    bool patchFetched;
    bool wholeFileFetched;
};

class PatchUpdateProcessTest : public ::testing::TestWithParam<Case>, protected test::UpdaterInstall {
protected:
    PatchUpdateProcessTest() {
        fs::create_directories(m_tree / "app" / "tool");
        fs::create_directories(m_tree / "files");
        fs::create_directories(m_tree / "patches");
        m_oldProgram = test::readNative(test::testProgram("record_args"));
        // Bytes after the end of a program's image change its file, not what it does; a change inside
        // it as a release makes is played by a few bytes of that tail that differ.
        m_oldProgram += std::string(4096, 'o');
        m_newProgram = m_oldProgram;
        m_newProgram.replace(m_newProgram.size() - 2048, 16, "release 2 change");
        installProgram(m_oldProgram);
    }

    // Writes a patch into the tree and the line that offers it; from names what the line says it
    // starts from, made what it was made from.
    protocol::ReleasePatch publish(const std::string& from, const std::string& made, int port) {
        const std::string bytes = *delta::makePatch(made, m_newProgram);
        const std::string name =
            protocol::patchFileName(protocol::sha256Hex(from), protocol::sha256Hex(m_newProgram));
        test::writeNative(m_tree / "patches" / name, bytes);
        return {"pt",
                protocol::sha256Hex(from),
                {protocol::sha256Hex(bytes), bytes.size()},
                "http://127.0.0.1:" + std::to_string(port) + "/patches/" + name};
    }

    void serve(std::vector<protocol::ReleasePatch> patches, int port) {
        const auto key = protocol::SigningKey::generate().value;
        const protocol::Checked<text::Text> plain = protocol::composeUnitManifest(
            {"2.0", os::utf8ToGbk("正在更新").value()},
            "http://127.0.0.1:" + std::to_string(port) + "/files/",
            {{"tool.ryx", test::shortMd5(m_newProgram),
              protocol::FileCheck{protocol::sha256Hex(m_newProgram), m_newProgram.size()}}},
            "tool.ryx");
        ASSERT_TRUE(plain.ok()) << plain.error;
        const auto signedManifest =
            protocol::signManifest(plain.value + protocol::composePatchesBlock(patches).value,
                                   {"tool", 20, std::time(nullptr) + 3600}, *key);
        ASSERT_TRUE(signedManifest.ok()) << signedManifest.error;
        test::writeNative(m_tree / "app" / "tool" / "1.txt", signedManifest.value);
        test::writeNative(m_tree / "files" / "tool.ryx", m_newProgram);
        configure("127.0.0.1:" + std::to_string(port),
                  "release_keys=" + protocol::publicKeyBase64(key->publicKey()) + "\r\n");
    }

    std::string m_oldProgram;
    std::string m_newProgram;
};

TEST_P(PatchUpdateProcessTest, InstallsTheNewBytesByPatchOrByTheWholeFile) {
    const Case& c = GetParam();
    test::DemoServerProcess server(m_tree);
    ASSERT_GT(server.port(), 0);
    const int port = server.port();
    const std::string other = m_oldProgram + "another release";

    std::vector<protocol::ReleasePatch> patches;
    switch (c.offered) {
    case Offered::Good:
        patches = {publish(m_oldProgram, m_oldProgram, port)};
        break;
    case Offered::SecondOfTwo:
        patches = {publish(other, other, port), publish(m_oldProgram, m_oldProgram, port)};
        break;
    case Offered::Missing:
        patches = {publish(m_oldProgram, m_oldProgram, port)};
        fs::remove_all(m_tree / "patches");
        break;
    case Offered::Damaged: {
        patches = {publish(m_oldProgram, m_oldProgram, port)};
        const fs::path file = m_tree / "patches" / fs::path(patches[0].address).filename();
        std::string bytes = test::readNative(file);
        bytes[bytes.size() / 2] ^= 0x20;
        test::writeNative(file, bytes);
        break;
    }
    case Offered::MadeFromOtherContent:
        patches = {publish(m_oldProgram, other, port)};
        break;
    case Offered::FromOtherContent:
        patches = {publish(other, other, port)};
        break;
    case Offered::NotSmaller:
        patches = {publish(m_oldProgram, m_oldProgram, port)};
        patches[0].patch.size = m_newProgram.size();
        break;
    }
    serve(patches, port);

    test::ChildProcess updater((m_install / "up.ryx").string());
    ASSERT_TRUE(updater.started());
    EXPECT_EQ(updater.waitForExit(60s), 0);
    ASSERT_TRUE(test::waitFor([&] { return fs::exists(m_record); }, 5s)) << "the program was not started";

    EXPECT_TRUE(test::readNative(m_tool / "tool.ryx") == m_newProgram)
        << "the installed program is not release 2";
    const std::vector<std::string> requests = server.requests();
    const auto fetched = [&](const std::string& prefix) {
        return std::any_of(requests.begin(), requests.end(),
                           [&](const std::string& line) { return line.starts_with("GET " + prefix); });
    };
    EXPECT_EQ(fetched("/patches/"), c.patchFetched);
    EXPECT_EQ(fetched("/files/tool.ryx"), c.wholeFileFetched);
    // Nothing of the patch stays in the staging folder.
    EXPECT_FALSE(fs::exists(m_tool / ".staging"));
}

INSTANTIATE_TEST_SUITE_P(
    Patches, PatchUpdateProcessTest,
    ::testing::Values(Case{"Good", Offered::Good, true, false},
                      Case{"SecondOfTwo", Offered::SecondOfTwo, true, false},
                      Case{"Missing", Offered::Missing, true, true},
                      Case{"Damaged", Offered::Damaged, true, true},
                      Case{"MadeFromOtherContent", Offered::MadeFromOtherContent, true, true},
                      Case{"FromOtherContent", Offered::FromOtherContent, false, true},
                      Case{"NotSmaller", Offered::NotSmaller, false, true}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
} // namespace qiwu::updater
