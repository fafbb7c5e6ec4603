// The record of accepted release sequences: per unit, only rising, kept across programs.
#include "common/protocol/AcceptedSequences.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace qiwu::protocol {
namespace {

TEST(AcceptedSequences, KeepsTheHighestPerUnitAcrossReaders) {
    const test::TempFolder folder;
    const text::Text path = folder / "release.seq";
    EXPECT_EQ(AcceptedSequences(path).last("pt"), std::nullopt);

    ASSERT_TRUE(AcceptedSequences(path).accept("pt", 10));
    ASSERT_TRUE(AcceptedSequences(path).accept("tool", 3));
    ASSERT_TRUE(AcceptedSequences(path).accept("pt", 7)); // lower: the record stays
    ASSERT_TRUE(AcceptedSequences(path).accept("tool", 4));

    // A new reader, as a new run of a program would be, sees what the others wrote.
    const AcceptedSequences later(path);
    EXPECT_EQ(later.last("pt"), 10u);
    EXPECT_EQ(later.last("tool"), 4u);
    EXPECT_EQ(later.last("up"), std::nullopt);
    EXPECT_EQ(test::readNative(folder.native() / "release.seq"), "pt=10\r\ntool=4\r\n");
}

TEST(AcceptedSequences, LinesThatDoNotReadAreDropped) {
    const test::TempFolder folder;
    test::writeNative(folder.native() / "release.seq",
                      "pt=x\r\n=5\r\ntool=18446744073709551615\nup=-1\r\nnoise\r\n");
    const AcceptedSequences sequences(folder / "release.seq");
    EXPECT_EQ(sequences.last("pt"), std::nullopt);
    EXPECT_EQ(sequences.last("tool"), 18446744073709551615u);
    EXPECT_EQ(sequences.last("up"), std::nullopt);
}

// Updater runs for different units record their sequences at the same moment: two processes record
// many units each into one file, and every record is kept.
TEST(AcceptedSequences, ConcurrentRecordsAreAllKept) {
    constexpr int unitsPerProcess = 150;
    const test::TempFolder folder;
    const text::Text path = folder / "release.seq";

    std::vector<std::unique_ptr<test::ChildProcess>> recorders;
    for (const char* prefix : {"a", "b"}) {
        recorders.push_back(std::make_unique<test::ChildProcess>(
            test::testProgram("record_sequences"),
            std::vector<std::string>{path, prefix, std::to_string(unitsPerProcess)}));
        ASSERT_TRUE(recorders.back()->started());
    }
    for (const auto& recorder : recorders) {
        EXPECT_EQ(recorder->waitForExit(std::chrono::seconds(60)), 0) << "a process could not record";
    }

    const AcceptedSequences sequences(path);
    int lost = 0;
    for (const char* prefix : {"a", "b"}) {
        for (int i = 0; i < unitsPerProcess; ++i) {
            lost += sequences.last(prefix + std::to_string(i)) == std::optional<std::uint64_t>(i + 1) ? 0 : 1;
        }
    }
    EXPECT_EQ(lost, 0) << "of " << 2 * unitsPerProcess;
}

} // namespace
} // namespace qiwu::protocol
