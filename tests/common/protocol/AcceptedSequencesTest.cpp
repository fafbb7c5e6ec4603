// The record of accepted release sequences: per unit, only rising, kept across programs.
#include "common/protocol/AcceptedSequences.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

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

} // namespace
} // namespace qiwu::protocol
