#include "updater/StagedFile.h"

#include "common/os/FileSystem.h"
#include "tests/support/ShortDigest.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qiwu::updater {
namespace {

namespace fs = std::filesystem;

const std::string content = "hello world";

struct Case {
    const char* name;
    std::optional<std::string> left; // what an earlier run left staged
    bool signedEntry;
    std::uint64_t expectedResume;
    std::uint64_t serverBegins; // the offset the server's answer starts at
    std::vector<std::string> pieces;
    bool acceptsAll;
    StagedVerdict verdict;
};

TEST(StagedFileTest, ChecksTheContentAsItIsWrittenAndTakesUpWhatWasLeft) {
    const Case cases[] = {
        {"fresh", std::nullopt, true, 0, 0, {"hello", " world"}, true, StagedVerdict::Good},
        {"left part taken up", "hello", true, 5, 5, {" world"}, true, StagedVerdict::Good},
        {"server sends the whole", "hello", true, 5, 0, {content}, true, StagedVerdict::Good},
        {"left part of other content", "jello", true, 5, 5, {" world"}, true, StagedVerdict::Mismatch},
        // Only a signed entry names its content well enough to trust what was left.
        {"unsigned starts afresh", "hello", false, 0, 0, {content}, true, StagedVerdict::Good},
        {"longer than signed", std::nullopt, true, 0, 0, {content, "!"}, false, StagedVerdict::Mismatch},
        {"shorter than signed", std::nullopt, true, 0, 0, {"hello"}, true, StagedVerdict::Mismatch},
        {"other content", std::nullopt, true, 0, 0, {"hello World"}, true, StagedVerdict::Mismatch},
        {"nothing", std::nullopt, false, 0, 0, {}, true, StagedVerdict::Empty},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempFolder folder;
        const fs::path native = folder.native() / "0.part";
        if (c.left) {
            test::writeNative(native, *c.left);
        }
        const std::string expected = c.verdict == StagedVerdict::Empty ? "" : content;
        const std::optional<protocol::FileCheck> check =
            c.signedEntry ? std::optional(protocol::FileCheck{protocol::sha256Hex(expected), expected.size()})
                          : std::nullopt;
        StagedFile staged(folder / "0.part", test::shortMd5(expected), check);
        ASSERT_TRUE(staged.open());
        EXPECT_EQ(staged.resumeOffset(), c.expectedResume);
        ASSERT_TRUE(staged.begin(c.serverBegins));
        bool accepted = true;
        for (const std::string& piece : c.pieces) {
            accepted = staged.write(piece) && accepted;
        }
        EXPECT_EQ(accepted, c.acceptsAll);
        EXPECT_EQ(staged.finish(), c.verdict);
        if (c.verdict == StagedVerdict::Good) {
            EXPECT_EQ(test::readNative(native), content);
            EXPECT_EQ(staged.shortMd5(), test::shortMd5(content));
        } else {
            EXPECT_FALSE(fs::exists(native));
        }
    }
}

TEST(StagedFileTest, AnAbandonedDownloadKeepsOnlyAPartOfASignedEntry) {
    for (const bool signedEntry : {true, false}) {
        test::TempFolder folder;
        const std::optional<protocol::FileCheck> check =
            signedEntry ? std::optional(protocol::FileCheck{protocol::sha256Hex(content), content.size()})
                        : std::nullopt;
        StagedFile staged(folder / "0.part", "", check);
        ASSERT_TRUE(staged.open());
        ASSERT_TRUE(staged.begin(0));
        ASSERT_TRUE(staged.write("hello"));
        staged.abandon();
        EXPECT_EQ(fs::exists(folder.native() / "0.part"), signedEntry);
    }
}

} // namespace
} // namespace qiwu::updater
