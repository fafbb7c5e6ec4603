// The release tool as a program: its command line, its exit codes and messages, and the file it writes.
#include "common/protocol/FileDigest.h"
#include "common/protocol/ReleasePatches.h"
#include "common/protocol/ReleaseSigning.h"
#include "common/protocol/UpdateManifest.h"
#include "common/text/TextOps.h"
#include "tests/support/TempFolder.h"
#include "tests/tools/ToolRuns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace qiwu::tools {
namespace {

namespace fs = std::filesystem;

const std::string baseUrl = "http://127.0.0.1:8080/files/platform/";

class ReleaseTool : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(native("unit/sub"));
        fs::create_directories(native("empty"));
        fs::create_directories(native("updater"));
        test::writeNative(native("unit/platform"), "abc");
        test::writeNative(native("unit/sub/a.txt"), "a");
        test::writeNative(native("updater/up.ryx"), "abc");
        test::writeNative(native("blocker"), "a file, not a folder");
    }

    // "@/" at the start of an argument stands for the test's folder.
    std::vector<std::string> resolved(std::vector<std::string> arguments) const {
        for (std::string& argument : arguments) {
            if (argument.starts_with("@/")) {
                argument = native(argument.substr(2)).string();
            }
        }
        return arguments;
    }

    fs::path native(const std::string& relative) const { return m_folder.native() / relative; }

private:
    test::TempFolder m_folder;
};

TEST_F(ReleaseTool, ReportsFailuresOnStandardErrorWithTheirExitCode) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        int exitCode;
        std::string message;
    };
    const Case cases[] = {
        {"MissingFolder", {"@/nothing", baseUrl, "@/out.txt"}, 1, "qiwu-release: no folder"},
        {"EmptyFolder", {"@/empty", baseUrl, "@/out.txt"}, 1, "holds no files"},
        {"OutputBelowAFile", {"@/unit", baseUrl, "@/blocker/1.txt"}, 1, "cannot write"},
        {"OutputInMissingFolder", {"@/unit", baseUrl, "@/no/such/1.txt"}, 1, "cannot write"},
        {"UpdaterMissing", {"--updater", "@/unit", baseUrl, "@/out.txt"}, 1, "holds no up.ryx"},
        {"BadUrl", {"@/unit", "ftp://127.0.0.1/files/", "@/out.txt"}, 2, "bad base URL"},
        {"UrlWithBlank", {"@/unit", "http://127.0.0.1/my files/", "@/out.txt"}, 2, "bad base URL"},
        {"TooFewArguments", {"@/unit", baseUrl}, 2, "expected FOLDER, BASE-URL and OUTPUT"},
        {"UnknownOption", {"--bogus", "@/unit", baseUrl, "@/out.txt"}, 2, "unknown option --bogus"},
        {"OptionWithoutValue", {"@/unit", baseUrl, "@/out.txt", "--program"}, 2, "--program needs a value"},
        {"ProgramMissing",
         {"--program", "launcher", "@/unit", baseUrl, "@/out.txt"},
         1,
         "not a file of the unit"},
        {"ProgramWithUpdater",
         {"--updater", "--program=up.ryx", "@/updater", baseUrl, "@/out.txt"},
         2,
         "does not go with --updater"},
        {"MarkerInMessage",
         {"--message-text", "[/w]", "@/unit", baseUrl, "@/out.txt"},
         2,
         "message text holds"},
        {"MessageWithoutGbkForm",
         {"--message-text", "\xF0\x9F\x98\x80", "@/unit", baseUrl, "@/out.txt"},
         2,
         "characters that GBK lacks"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const test::ToolRun run = test::runTool("qiwu-release", resolved(c.arguments));
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        EXPECT_FALSE(fs::exists(native("out.txt")));
    }
}

TEST_F(ReleaseTool, WritesTheUnitManifestWithTheMessageInGbk) {
    const test::ToolRun run = test::runTool(
        "qiwu-release", resolved({"--version-text=1.2", "--message-text", "正在更新", "--program", "platform",
                                  "@/unit", "http://127.0.0.1:8080/files/platform", "@/1.txt"}));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("wrote"), std::string::npos) << run.output;
    // The updater creates the folders of a unit, so a file in a sub-folder is worth no note.
    EXPECT_EQ(run.output.find("sub-folder"), std::string::npos) << run.output;

    const protocol::UpdateManifest manifest = protocol::parseManifest(test::readNative(native("1.txt")));
    EXPECT_EQ(manifest.versionText, "1.2");
    EXPECT_EQ(manifest.messageText, "\xD5\xFD\xD4\xDA\xB8\xFC\xD0\xC2");
    const std::vector<protocol::ManifestEntry> expected = {
        {"pt", "3cd24fb0d6963f7d", "http://127.0.0.1:8080/files/platform/platform"},
        {"sub\\a.txt", "c0f1b6a831c399e2", "http://127.0.0.1:8080/files/platform/sub/a.txt"},
    };
    EXPECT_EQ(manifest.entries, expected);
}

TEST_F(ReleaseTool, WritesTheUpdaterManifestOnOneLine) {
    const test::ToolRun run = test::runTool(
        "qiwu-release", resolved({"--updater", "@/updater", "http://127.0.0.1:8080/files/up/", "@/up.txt"}));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const std::string manifest = test::readNative(native("up.txt"));
    EXPECT_NE(manifest.find("[up]up.ryx|3cd24fb0d6963f7d|http://127.0.0.1:8080/files/up/up.ryx[/up]\r\n"),
              std::string::npos)
        << manifest;
    const std::optional<protocol::UpdaterEntry> entry = protocol::parseUpdaterManifest(manifest);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->downloadUrl, "http://127.0.0.1:8080/files/up/up.ryx");
}

TEST_F(ReleaseTool, KeygenWritesAPrivateKeyForItsOwnerAndPrintsThePublicOne) {
    const test::ToolRun run = test::runTool("qiwu-release", resolved({"keygen", "@/maker.pem"}));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    struct stat status {};
    ASSERT_EQ(::stat(native("maker.pem").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    const std::string pem = test::readNative(native("maker.pem"));
    const auto key = protocol::SigningKey::fromPem(pem);
    ASSERT_TRUE(key.ok()) << key.error;
    EXPECT_EQ(run.output, protocol::publicKeyBase64(key.value->publicKey()) + "\n");

    // A second keygen onto the same file would lose the maker's key.
    const test::ToolRun again = test::runTool("qiwu-release", resolved({"keygen", "@/maker.pem"}));
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_NE(again.output.find("never overwritten"), std::string::npos) << again.output;
    EXPECT_EQ(test::readNative(native("maker.pem")), pem);
}

TEST_F(ReleaseTool, SignsWhatThePlainReaderStillReadsTheSame) {
    const test::ToolRun keygen = test::runTool("qiwu-release", resolved({"keygen", "@/maker.pem"}));
    ASSERT_EQ(keygen.exitCode, 0) << keygen.output;
    const protocol::PublicKey key =
        protocol::parsePublicKey(keygen.output.substr(0, keygen.output.size() - 1)).value;

    const std::vector<std::string> common = {"--version-text=1.2", "--message-text", "正在更新", "--program",
                                             "platform"};
    std::vector<std::string> plainArguments = common;
    plainArguments.insert(plainArguments.end(), {"@/unit", baseUrl, "@/plain.txt"});
    std::vector<std::string> signedArguments = common;
    signedArguments.insert(signedArguments.end(),
                           {"--key", "@/maker.pem", "--unit", "pt", "--sequence", "9", "--expires",
                            "2099-01-01T00:00:00Z", "@/unit", baseUrl, "@/signed.txt"});
    ASSERT_EQ(test::runTool("qiwu-release", resolved(plainArguments)).exitCode, 0);
    const test::ToolRun run = test::runTool("qiwu-release", resolved(signedArguments));
    ASSERT_EQ(run.exitCode, 0) << run.output;

    const std::string plain = test::readNative(native("plain.txt"));
    const std::string signedManifest = test::readNative(native("signed.txt"));
    EXPECT_EQ(protocol::parseManifest(signedManifest), protocol::parseManifest(plain));
    const std::optional<protocol::VerifiedManifest> verified =
        protocol::verifyManifest(signedManifest, {key});
    ASSERT_TRUE(verified);
    EXPECT_EQ(verified->facts, (protocol::ReleaseFacts{
                                   "pt", 9, protocol::parseUtcTime("2099-01-01T00:00:00Z"), std::nullopt}));
    EXPECT_EQ(
        protocol::parseFileChecks(signedManifest),
        (std::vector<std::optional<protocol::FileCheck>>{protocol::FileCheck{protocol::sha256Hex("abc"), 3},
                                                         protocol::FileCheck{protocol::sha256Hex("a"), 1}}));

    // Without --sequence the release counts in seconds since 1970, so it is at least the time it began.
    const auto before = static_cast<std::uint64_t>(std::time(nullptr));
    const test::ToolRun updater = test::runTool(
        "qiwu-release", resolved({"--updater", "--key", "@/maker.pem", "@/updater", baseUrl, "@/up.txt"}));
    ASSERT_EQ(updater.exitCode, 0) << updater.output;
    const std::string updaterManifest = test::readNative(native("up.txt"));
    ASSERT_TRUE(protocol::parseUpdaterManifest(updaterManifest));
    const std::optional<protocol::VerifiedManifest> verifiedUpdater =
        protocol::verifyManifest(updaterManifest, {key});
    ASSERT_TRUE(verifiedUpdater);
    EXPECT_EQ(verifiedUpdater->facts.unit, "up");
    EXPECT_GE(verifiedUpdater->facts.sequence, before);
    EXPECT_EQ(verifiedUpdater->facts.updaterFile, (protocol::FileCheck{protocol::sha256Hex("abc"), 3}));
    // Without --expires it expires 30 days after it was signed.
    const std::int64_t month = 30 * 24 * 3600;
    ASSERT_TRUE(verifiedUpdater->facts.expiresAt);
    EXPECT_GE(*verifiedUpdater->facts.expiresAt, static_cast<std::int64_t>(before) + month);
    EXPECT_LE(*verifiedUpdater->facts.expiresAt, std::time(nullptr) + month);
}

TEST_F(ReleaseTool, ResignRaisesTheSequenceAndRenewsTheExpiryOfTheManifestInPlace) {
    const test::ToolRun keygen = test::runTool("qiwu-release", resolved({"keygen", "@/maker.pem"}));
    ASSERT_EQ(keygen.exitCode, 0) << keygen.output;
    const protocol::PublicKey maker =
        protocol::parsePublicKey(keygen.output.substr(0, keygen.output.size() - 1)).value;
    ASSERT_EQ(test::runTool("qiwu-release", resolved({"keygen", "@/next.pem"})).exitCode, 0);
    const std::string next = protocol::publicKeyBase64(
        protocol::SigningKey::fromPem(test::readNative(native("next.pem"))).value->publicKey());
    const auto facts = [&](const std::string& key) {
        const std::optional<protocol::VerifiedManifest> verified = protocol::verifyManifest(
            test::readNative(native("1.txt")), {protocol::parsePublicKey(key).value});
        return verified ? std::optional(verified->facts) : std::nullopt;
    };
    const auto resign = [&](std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"resign", "@/1.txt"});
        return test::runTool("qiwu-release", resolved(arguments));
    };
    const std::string makerKey = protocol::publicKeyBase64(maker);

    // A sequence ahead of the clock counts on by one; the time is taken when it is higher.
    for (const std::uint64_t sequence : {std::uint64_t{9}, std::uint64_t{99999999999}}) {
        SCOPED_TRACE(sequence);
        ASSERT_EQ(
            test::runTool("qiwu-release", resolved({"--key", "@/maker.pem", "--unit", "pt", "--sequence",
                                                    std::to_string(sequence), "@/unit", baseUrl, "@/1.txt"}))
                .exitCode,
            0);
        const std::string signedManifest = test::readNative(native("1.txt"));
        const auto before = static_cast<std::uint64_t>(std::time(nullptr));
        const test::ToolRun run = resign({"--key", "@/maker.pem", "--expires", "2098-01-01T00:00:00Z"});
        ASSERT_EQ(run.exitCode, 0) << run.output;
        EXPECT_NE(run.output.find("re-signed"), std::string::npos) << run.output;
        const std::string resigned = test::readNative(native("1.txt"));
        EXPECT_EQ(resigned.substr(0, resigned.find("[sign]")),
                  signedManifest.substr(0, signedManifest.find("[sign]")));
        const std::optional<protocol::ReleaseFacts> first = facts(makerKey);
        ASSERT_TRUE(first);
        EXPECT_EQ(first->unit, "pt");
        EXPECT_EQ(first->expiresAt, protocol::parseUtcTime("2098-01-01T00:00:00Z"));
        if (sequence < before) {
            EXPECT_GE(first->sequence, before);
            EXPECT_LE(first->sequence, static_cast<std::uint64_t>(std::time(nullptr)));
        } else {
            EXPECT_EQ(first->sequence, sequence + 1);
        }

        // Again, within the same second: still higher.
        ASSERT_EQ(resign({"--key", "@/maker.pem"}).exitCode, 0);
        const std::optional<protocol::ReleaseFacts> second = facts(makerKey);
        ASSERT_TRUE(second);
        EXPECT_GT(second->sequence, first->sequence);
        EXPECT_GT(second->expiresAt, std::time(nullptr) + 29 * 24 * 3600);
    }

    // A staged rollout is written with the release, raised or halted by a re-signing, and made whole
    // with no share left in the block; a share that is none changes nothing.
    ASSERT_EQ(test::runTool("qiwu-release", resolved({"--key", "@/maker.pem", "--unit", "pt", "--rollout",
                                                      "10", "@/unit", baseUrl, "@/1.txt"}))
                  .exitCode,
              0);
    EXPECT_EQ(facts(makerKey)->rolloutPercent, 10u);
    for (const auto& [share, expected] : {std::pair{"0", 0u}, std::pair{"60", 60u}, std::pair{"100", 100u}}) {
        SCOPED_TRACE(share);
        const test::ToolRun run = resign({"--key", "@/maker.pem", "--rollout", share});
        ASSERT_EQ(run.exitCode, 0) << run.output;
        EXPECT_NE(run.output.find(" -> " + std::string(share) + " %"), std::string::npos) << run.output;
        EXPECT_EQ(facts(makerKey)->rolloutPercent, expected);
    }
    EXPECT_EQ(test::readNative(native("1.txt")).find("rollout="), std::string::npos);
    const std::string whole = test::readNative(native("1.txt"));
    EXPECT_EQ(resign({"--key", "@/maker.pem", "--rollout", "101"}).exitCode, 2);
    EXPECT_EQ(test::readNative(native("1.txt")), whole);

    // Another key is a key change: signed, and said so.
    const test::ToolRun changed = resign({"--key", "@/next.pem"});
    ASSERT_EQ(changed.exitCode, 0) << changed.output;
    EXPECT_NE(changed.output.find("key change"), std::string::npos) << changed.output;
    EXPECT_TRUE(facts(next));
    EXPECT_FALSE(facts(makerKey));
}

TEST_F(ReleaseTool, ResignRefusesWhatItCannotSignAnewAndLeavesTheFile) {
    ASSERT_EQ(test::runTool("qiwu-release", resolved({"keygen", "@/maker.pem"})).exitCode, 0);
    ASSERT_EQ(test::runTool("qiwu-release", resolved({"--key", "@/maker.pem", "--unit", "pt", "@/unit",
                                                      baseUrl, "@/signed.txt"}))
                  .exitCode,
              0);
    ASSERT_EQ(test::runTool("qiwu-release", resolved({"@/unit", baseUrl, "@/plain.txt"})).exitCode, 0);
    std::string tampered = test::readNative(native("signed.txt"));
    tampered.replace(tampered.find("files/platform"), 5, "evil/");
    test::writeNative(native("tampered.txt"), tampered);
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        int exitCode;
        std::string message;
    };
    const Case cases[] = {
        {"NotSigned", {"resign", "@/plain.txt", "--key", "@/maker.pem"}, 1, "not a signed manifest"},
        {"ChangedAfterSigning",
         {"resign", "@/tampered.txt", "--key", "@/maker.pem"},
         1,
         "changed after it was signed"},
        {"Missing", {"resign", "@/none.txt", "--key", "@/maker.pem"}, 1, "cannot read"},
        {"WithoutKey", {"resign", "@/signed.txt"}, 2, "resign needs --key"},
        {"OtherOption",
         {"resign", "@/signed.txt", "--key", "@/maker.pem", "--sequence", "5"},
         2,
         "only --key"},
        {"ExpiryPast",
         {"resign", "@/signed.txt", "--key", "@/maker.pem", "--expires", "2001-01-01T00:00:00Z"},
         2,
         "has passed"},
    };
    const std::string signedManifest = test::readNative(native("signed.txt"));
    const std::string plain = test::readNative(native("plain.txt"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const test::ToolRun run = test::runTool("qiwu-release", resolved(c.arguments));
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        EXPECT_EQ(test::readNative(native("signed.txt")), signedManifest);
        EXPECT_EQ(test::readNative(native("plain.txt")), plain);
        EXPECT_EQ(test::readNative(native("tampered.txt")), tampered);
        EXPECT_FALSE(fs::exists(native("none.txt")));
    }
}

TEST_F(ReleaseTool, RefusesSigningOptionsThatDoNotFit) {
    ASSERT_EQ(test::runTool("qiwu-release", resolved({"keygen", "@/maker.pem"})).exitCode, 0);
    test::writeNative(native("notakey.pem"),
                      "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n");
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        int exitCode;
        std::string message;
    };
    const Case cases[] = {
        {"UnitWithoutKey", {"--unit", "pt", "@/unit", baseUrl, "@/out.txt"}, 2, "go with --key"},
        {"KeyWithoutUnit", {"--key", "@/maker.pem", "@/unit", baseUrl, "@/out.txt"}, 2, "--key needs --unit"},
        {"UnitNoKey",
         {"--key", "@/maker.pem", "--unit", "a/b", "@/unit", baseUrl, "@/out.txt"},
         2,
         "neither"},
        {"UpdaterUnitForUnit",
         {"--key", "@/maker.pem", "--unit", "up", "@/unit", baseUrl, "@/out.txt"},
         2,
         "neither"},
        {"OtherUnitForUpdater",
         {"--updater", "--key", "@/maker.pem", "--unit", "pt", "@/updater", baseUrl, "@/out.txt"},
         2,
         "always of the unit"},
        {"SequenceNotANumber",
         {"--key", "@/maker.pem", "--unit", "pt", "--sequence", "-1", "@/unit", baseUrl, "@/out.txt"},
         2,
         "not a whole number"},
        {"ExpiryMalformed",
         {"--key", "@/maker.pem", "--unit", "pt", "--expires", "2099-01-01", "@/unit", baseUrl, "@/out.txt"},
         2,
         "YYYY-MM-DDTHH:MM:SSZ"},
        {"ExpiryPast",
         {"--key", "@/maker.pem", "--unit", "pt", "--expires", "2001-01-01T00:00:00Z", "@/unit", baseUrl,
          "@/out.txt"},
         2,
         "has passed"},
        {"KeyFileMissing",
         {"--key", "@/none.pem", "--unit", "pt", "@/unit", baseUrl, "@/out.txt"},
         1,
         "cannot read"},
        {"KeyFileNoKey",
         {"--key", "@/notakey.pem", "--unit", "pt", "@/unit", baseUrl, "@/out.txt"},
         1,
         "not a PEM"},
        {"KeygenWithOptions", {"keygen", "@/other.pem", "--unit", "pt"}, 2, "keygen takes no options"},
        {"RolloutNotAShare",
         {"--key", "@/maker.pem", "--unit", "pt", "--rollout", "150", "@/unit", baseUrl, "@/out.txt"},
         2,
         "from 0 to 100"},
        {"RolloutUnsigned", {"--rollout", "50", "@/unit", baseUrl, "@/out.txt"}, 2, "go with --key"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const test::ToolRun run = test::runTool("qiwu-release", resolved(c.arguments));
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        EXPECT_FALSE(fs::exists(native("out.txt")));
        EXPECT_FALSE(fs::exists(native("other.pem")));
    }
}

TEST_F(ReleaseTool, PublishesPatchesFromEachPreviousRelease) {
    ASSERT_EQ(test::runTool("qiwu-release", resolved({"keygen", "@/maker.pem"})).exitCode, 0);
    // Two earlier releases of the program, each a small change away from the current one; the text
    // file is the same in all three, so no patch is made for it.
    std::string program(200'000, '\0');
    for (std::size_t i = 0; i < program.size(); ++i) {
        program[i] = static_cast<char>(i * 7919 % 251);
    }
    test::writeNative(native("unit/platform"), program);
    for (const char* old : {"v1", "v2"}) {
        fs::create_directories(native(std::string(old) + "/sub"));
        std::string previous = program;
        previous[std::string(old) == "v1" ? 1000 : 150'000] ^= 0x5A;
        test::writeNative(native(std::string(old) + "/platform"), previous);
        test::writeNative(native(std::string(old) + "/sub/a.txt"), "a");
    }
    const std::string patchUrl = "http://127.0.0.1:8080/patches/";
    const test::ToolRun run = test::runTool(
        "qiwu-release",
        resolved({"--key", "@/maker.pem", "--unit", "pt", "--program", "platform", "--previous", "@/v1",
                  "--previous", "@/v2", "--patches", "@/patches", patchUrl, "@/unit", baseUrl, "@/1.txt"}));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("2 patch(es)"), std::string::npos) << run.output;

    const std::string manifest = test::readNative(native("1.txt"));
    const std::vector<protocol::ReleasePatch> patches = protocol::parseReleasePatches(manifest);
    ASSERT_EQ(patches.size(), 2u);
    for (const protocol::ReleasePatch& patch : patches) {
        EXPECT_EQ(patch.entryName, "pt");
        const std::string name = protocol::patchFileName(patch.fromSha256, protocol::sha256Hex(program));
        EXPECT_EQ(patch.address, patchUrl + name);
        const std::string written = test::readNative(native("patches/" + name));
        EXPECT_EQ(protocol::FileCheck(protocol::sha256Hex(written), written.size()), patch.patch);
        EXPECT_LT(written.size(), program.size() / 10);
    }
    EXPECT_NE(patches[0].fromSha256, patches[1].fromSha256);
}

// Served by content, each file stands once in the tree under its SHA-256 and its name, where its
// address points; a later release adds only what changed, and a tree that holds other content under a
// file's address is refused rather than served.
TEST_F(ReleaseTool, ContentAddressedFilesStandOnceUnderTheirDigest) {
    const std::string chinese = "\xE8\xAF\xB4\xE6\x98\x8E.txt"; // 说明.txt
    test::writeNative(native("unit/sub/" + chinese), "read me");
    const std::string treeUrl = "http://127.0.0.1:8080/by-content/";
    const auto release = [&](const std::string& output) {
        return test::runTool("qiwu-release", resolved({"--program", "platform", "--content-addressed",
                                                       "@/tree", "@/unit", treeUrl, "@/" + output}));
    };
    const test::ToolRun first = release("1.txt");
    ASSERT_EQ(first.exitCode, 0) << first.output;
    EXPECT_NE(first.output.find("3 new in"), std::string::npos) << first.output;
    const protocol::UpdateManifest manifest = protocol::parseManifest(test::readNative(native("1.txt")));
    ASSERT_EQ(manifest.entries.size(), 3u);
    const struct {
        const char* entry;
        std::string content;
        std::string servedName;
        std::string storedName;
    } expected[] = {
        {"pt", "abc", "platform", "platform"},
        {"sub\\a.txt", "a", "a.txt", "a.txt"},
        {"sub\\\xCB\xB5\xC3\xF7.txt", "read me", "%E8%AF%B4%E6%98%8E.txt", chinese},
    };
    for (const auto& file : expected) {
        SCOPED_TRACE(file.servedName);
        const auto entry =
            std::find_if(manifest.entries.begin(), manifest.entries.end(),
                         [&](const protocol::ManifestEntry& e) { return e.fileName == file.entry; });
        ASSERT_NE(entry, manifest.entries.end());
        const std::string digest = protocol::sha256Hex(file.content);
        EXPECT_EQ(entry->downloadUrl, treeUrl + digest + "/" + file.servedName);
        EXPECT_EQ(test::readNative(native("tree/" + digest + "/" + file.storedName)), file.content);
    }

    test::writeNative(native("unit/platform"), "abcd");
    const test::ToolRun second = release("2.txt");
    ASSERT_EQ(second.exitCode, 0) << second.output;
    EXPECT_NE(second.output.find("1 new in"), std::string::npos) << second.output;
    EXPECT_EQ(test::readNative(native("tree/" + protocol::sha256Hex("abc") + "/platform")), "abc");

    test::writeNative(native("tree/" + protocol::sha256Hex("a") + "/a.txt"), "not a");
    const test::ToolRun refused = release("3.txt");
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.output.find("other content"), std::string::npos) << refused.output;
    EXPECT_FALSE(fs::exists(native("3.txt")));
}

TEST_F(ReleaseTool, RefusesPatchOptionsThatDoNotFit) {
    ASSERT_EQ(test::runTool("qiwu-release", resolved({"keygen", "@/maker.pem"})).exitCode, 0);
    const struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::string message;
    } cases[] = {
        {"previous alone", {"--key", "@/maker.pem", "--unit", "pt", "--previous", "@/unit"}, "go together"},
        {"patches alone",
         {"--key", "@/maker.pem", "--unit", "pt", "--patches", "@/p", baseUrl},
         "go together"},
        {"unsigned", {"--previous", "@/unit", "--patches", "@/p", baseUrl}, "signed unit manifest"},
        {"for the updater",
         {"--updater", "--key", "@/maker.pem", "--previous", "@/unit", "--patches", "@/p", baseUrl},
         "signed unit manifest"},
        {"a bad address",
         {"--key", "@/maker.pem", "--unit", "pt", "--previous", "@/unit", "--patches", "@/p", "ftp://h/"},
         "bad base URL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.end(), {std::string(c.name) == "for the updater" ? "@/updater" : "@/unit",
                                           baseUrl, "@/out.txt"});
        const test::ToolRun run = test::runTool("qiwu-release", resolved(arguments));
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        EXPECT_FALSE(fs::exists(native("out.txt")));
        EXPECT_FALSE(fs::exists(native("p")));
    }
    // "--patches" without its two values.
    const test::ToolRun cut =
        test::runTool("qiwu-release", resolved({"@/unit", baseUrl, "@/out.txt", "--patches", "@/p"}));
    EXPECT_EQ(cut.exitCode, 2);
    EXPECT_NE(cut.output.find("--patches needs a folder"), std::string::npos) << cut.output;
}

TEST_F(ReleaseTool, HelpShowsTheUsage) {
    const test::ToolRun run = test::runTool("qiwu-release", {"--help"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.output.starts_with("Usage: qiwu-release [options] FOLDER BASE-URL OUTPUT")) << run.output;
}

} // namespace
} // namespace qiwu::tools
