/*
 * Runs StagedFile against real files in a temporary folder, calling it in the order a download
 * does: open, begin with the offset the answer starts at, write for each piece, then finish for a
 * verdict or abandon to give up. What an earlier run left is written to the same path before open,
 * so resuming is tested through the file system. The tests check both the verdict and what remains
 * on disk afterwards.
 */
#include "updater/StagedFile.h"

#include "common/os/FileSystem.h"
#include "tests/support/ShortDigest.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qiwu::updater {
namespace {

namespace fs = std::filesystem;

// Eleven bytes, so the five of "hello" make a part that can be continued at offset 5.
const std::string content = "hello world";

struct Case {
    const char* name;
    std::optional<std::string> left; // what an earlier run left staged
    bool signedEntry;
    // What resumeOffset gives after open: 5 when a signed entry finds "hello" staged, 0 when
    // nothing was left or the entry is unsigned.
    std::uint64_t expectedResume;
    std::uint64_t serverBegins; // the offset the server's answer starts at
    std::vector<std::string> pieces;
    // False only where a write must be refused: with 11 bytes signed, the "!" would be the
    // twelfth. Short or differing content is accepted piece by piece and fails only in finish.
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
        // The empty row expects the digest of no content, so its verdict cannot be put down to a
        // digest that differs.
        const std::string expected = c.verdict == StagedVerdict::Empty ? "" : content;
        const std::optional<protocol::FileCheck> check =
            c.signedEntry ? std::optional(protocol::FileCheck{protocol::sha256Hex(expected), expected.size()})
                          : std::nullopt;
        StagedFile staged(folder / "0.part", test::shortMd5(expected), check);
        ASSERT_TRUE(staged.open());
        EXPECT_EQ(staged.resumeOffset(), c.expectedResume);
        // With "hello" left, begin(5) continues after it, while begin(0) must discard it, or the
        // whole content would land behind the old part.
        ASSERT_TRUE(staged.begin(c.serverBegins));
        bool accepted = true;
        for (const std::string& piece : c.pieces) {
            // The write stands before the && so that later pieces are still written after a
            // refusal.
            accepted = staged.write(piece) && accepted;
        }
        EXPECT_EQ(accepted, c.acceptsAll);
        EXPECT_EQ(staged.finish(), c.verdict);
        if (c.verdict == StagedVerdict::Good) {
            EXPECT_EQ(test::readNative(native), content);
            EXPECT_EQ(staged.shortMd5(), test::shortMd5(content));
        } else {
            // Any verdict but Good must leave no file, or the next run could take up bad content.
            EXPECT_FALSE(fs::exists(native));
        }
    }
}

// Contents of several digest pieces, written in download-sized pieces: every byte is read back and
// digested once, across pieces, a part taken up and a start over.
TEST(StagedFileTest, DigestsLargeContentsWrittenInPieces) {
    // The odd 4321 bytes make the last 64 KiB piece a short one: 48 full pieces, then 4321 bytes.
    std::string large(std::size_t{3} * 1024 * 1024 + 4321, '\0');
    for (std::size_t i = 0; i < large.size(); ++i) {
        // The pattern repeats every 251 bytes, which does not divide 64 KiB, so a piece repeated
        // or put in its neighbour's place changes the content.
        large[i] = static_cast<char>((i * 7919) % 251);
    }
    struct LargeCase {
        const char* name;
        bool signedEntry;
        // The part of 1536 KiB and 5 bytes ends off any 64 KiB boundary, so the resumed writes are
        // out of step with those of a fresh download.
        std::size_t left;
        std::uint64_t serverBegins;
    };
    const LargeCase cases[] = {
        {"unsigned", false, 0, 0},
        {"signed", true, 0, 0},
        {"signed, part taken up", true, 1536 * 1024 + 5, 1536 * 1024 + 5},
        {"signed, server sends the whole", true, 1536 * 1024 + 5, 0},
    };
    for (const LargeCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempFolder folder;
        if (c.left > 0) {
            test::writeNative(folder.native() / "0.part", large.substr(0, c.left));
        }
        const std::optional<protocol::FileCheck> check =
            c.signedEntry ? std::optional(protocol::FileCheck{protocol::sha256Hex(large), large.size()})
                          : std::nullopt;
        // A wrong short MD5 shows which digest decides: the signed SHA-256 where there is one.
        StagedFile staged(folder / "0.part", test::shortMd5(c.signedEntry ? "other" : large), check);
        ASSERT_TRUE(staged.open());
        ASSERT_TRUE(staged.begin(c.serverBegins));
        constexpr std::size_t piece = 64 * 1024;
        // Starts where the server's answer does; substr cuts the last piece at the end of the
        // content.
        for (std::size_t at = c.serverBegins; at < large.size(); at += piece) {
            ASSERT_TRUE(staged.write(std::string_view(large).substr(at, piece)));
        }
        EXPECT_EQ(staged.finish(), StagedVerdict::Good);
        EXPECT_EQ(test::readNative(folder.native() / "0.part"), large);
    }
}

// A signed entry's short MD5 stands in for its content's only when it is a digest: other text there
// would go into the journal as it stands, so it is compared with the content's, and never matches.
TEST(StagedFileTest, ASignedEntryWithoutAProperShortMd5IsRefused) {
    std::string upper = test::shortMd5(content);
    std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) { return std::toupper(c); });
    for (const std::string& shortMd5 : {test::shortMd5(content) + " ", upper, std::string("0")}) {
        SCOPED_TRACE(shortMd5);
        test::TempFolder folder;
        StagedFile staged(folder / "0.part", shortMd5,
                          protocol::FileCheck{protocol::sha256Hex(content), content.size()});
        ASSERT_TRUE(staged.open());
        ASSERT_TRUE(staged.begin(0));
        ASSERT_TRUE(staged.write(content));
        // Size and SHA-256 both match here, so only the short MD5 can cause the mismatch.
        EXPECT_EQ(staged.finish(), StagedVerdict::Mismatch);
    }
}

// A signed entry's part stays for a later run to resume; an unsigned one would start afresh
// anyway, so its part is removed.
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
