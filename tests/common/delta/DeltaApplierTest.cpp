// The applier on patches put together by hand from the format, in both editions: the maker is the
// Linux release tool's, and it never writes the faulty steps below.
#include "common/delta/DeltaPatch.h"
#include "common/delta/XzStream.h"
#include "tests/common/delta/PatchFixture.h"

#include <gtest/gtest.h>

namespace qiwu::delta {
namespace {

class DeltaApplierTest : public PatchFixture {};

std::string u64(std::uint64_t value) {
    std::string bytes;
    for (int i = 0; i < 8; ++i) {
        bytes.push_back(static_cast<char>(value >> (8 * i)));
    }
    return bytes;
}

std::string step(std::uint64_t copy, std::uint64_t insert, std::int64_t seek) {
    return u64(copy) + u64(insert) +
           u64(static_cast<std::uint64_t>(seek) << 1 ^ static_cast<std::uint64_t>(seek >> 63));
}

std::string xz(std::string_view bytes, std::uint64_t windowBytes) {
    return compressXz(bytes, windowBytes).value();
}

// A patch of three streams as they stand, compressed or not.
std::string patchOf(std::uint64_t oldSize, std::uint64_t newSize, std::string_view control,
                    std::string_view diff, std::string_view extra) {
    return std::string(patchMagic) + u64(oldSize) + u64(newSize) + u64(control.size()) + u64(diff.size()) +
           u64(extra.size()) + std::string(control) + std::string(diff) + std::string(extra);
}

// A patch of three streams, each compressed within its window.
std::string handMade(std::uint64_t oldSize, std::uint64_t newSize, std::string_view control,
                     std::string_view diff, std::string_view extra) {
    return patchOf(oldSize, newSize, xz(control, controlWindowBytes), xz(diff, diffWindowBytes),
                   xz(extra, extraWindowBytes));
}

std::string damaged(std::string stream) {
    stream[stream.size() / 2] = static_cast<char>(stream[stream.size() / 2] ^ 0x55);
    return stream;
}

TEST_F(DeltaApplierTest, RebuildsTheNewContent) {
    // Copies with differences, inserts and seeks across several pieces of every stream and both files.
    const std::string old = randomBytes(600'000, 1);
    const std::string diff = randomBytes(old.size(), 2);
    const std::string extra = randomBytes(300'000, 3);
    std::string rebuilt = old;
    for (std::size_t i = 0; i < old.size(); ++i) {
        rebuilt[i] = static_cast<char>(old[i] + diff[i]);
    }
    const std::string large = std::string(rebuilt, 400'000) + extra + std::string(rebuilt, 0, 400'000);
    const std::string reordered = std::string(diff, 400'000) + std::string(diff, 0, 400'000);

    const struct Case {
        const char* name;
        std::string old;
        std::string patch;
        std::string expected;
    } cases[] = {
        {"both empty", "", handMade(0, 0, "", "", ""), ""},
        {"from nothing", "", handMade(0, 5, step(0, 5, 0), "", "hello"), "hello"},
        {"to nothing", "old", handMade(3, 0, "", "", ""), ""},
        {"copied with differences", "abcdef",
         handMade(6, 6, step(6, 0, 0), std::string("\1\1\1\0\0\xff", 6), ""), "bcddee"},
        {"differences wrap around", "\xff\x80", handMade(2, 2, step(2, 0, 0), "\x02\x80", ""),
         std::string("\x01\x00", 2)},
        {"seeks forward and back", "0123456789",
         handMade(10, 6, step(2, 1, 3) + step(2, 0, -7) + step(1, 0, 0), std::string(5, '\0'), "x"),
         "01x560"},
        {"a first step that only seeks", "0123",
         handMade(4, 2, step(0, 0, 2) + step(2, 0, 0), std::string(2, '\0'), ""), "23"},
        {"larger than a piece", old,
         handMade(old.size(), large.size(),
                  step(0, 0, 400'000) + step(200'000, 300'000, -600'000) + step(400'000, 0, 0), reordered,
                  extra),
         large},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Applied applied = apply(c.old, c.patch);
        EXPECT_EQ(applied.outcome, PatchOutcome::Applied);
        EXPECT_TRUE(applied.content == c.expected);
    }
}

TEST_F(DeltaApplierTest, RefusesWhatIsNotAWellFormedPatch) {
    const std::string zeros(10, '\0');
    const std::string control = xz(step(2, 1, 3) + step(2, 0, 0), controlWindowBytes);
    const std::string diff = xz("\1\1\1\1", diffWindowBytes);
    const std::string extra = xz("x", extraWindowBytes);
    const std::string good = patchOf(10, 5, control, diff, extra);

    const struct Case {
        const char* name;
        std::string old;
        std::string patch;
    } cases[] = {
        {"empty", zeros, ""},
        {"not a patch", zeros, "#!/bin/sh\necho hello, this is no patch at all, but long enough\n"},
        {"cut short", zeros, good.substr(0, good.size() - 1)},
        {"bytes appended", zeros, good + "tail"},
        {"made from another old size", zeros + "x", good},
        {"a damaged control stream", zeros, patchOf(10, 5, damaged(control), diff, extra)},
        {"a damaged diff stream", zeros, patchOf(10, 5, control, damaged(diff), extra)},
        {"a damaged extra stream", zeros, patchOf(10, 5, control, diff, damaged(extra))},
        {"a stream not in the xz format", zeros, patchOf(10, 5, control, "\1\1\1\1", extra)},
        {"a copy past the old content", zeros, handMade(10, 11, step(11, 0, 0), std::string(11, '\0'), "")},
        {"a seek before the start", zeros,
         handMade(10, 4, step(2, 0, -5) + step(2, 0, 0), std::string(4, '\0'), "")},
        {"a step past the new size", zeros, handMade(10, 4, step(2, 3, 0), std::string(2, '\0'), "abc")},
        {"an empty step after the first", zeros,
         handMade(10, 4, step(0, 0, 1) + step(2, 0, 0) + step(0, 0, 0) + step(2, 0, 0), std::string(4, '\0'),
                  "")},
        {"too few steps", zeros, handMade(10, 4, step(2, 0, 0), std::string(4, '\0'), "")},
        {"steps left over", zeros, handMade(10, 2, step(2, 0, 0) + step(2, 0, 0), std::string(4, '\0'), "")},
        {"diff bytes left over", zeros, handMade(10, 2, step(2, 0, 0), std::string(4, '\0'), "")},
        {"extra bytes left over", zeros, handMade(10, 3, step(2, 1, 0), std::string(2, '\0'), "abc")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(apply(c.old, c.patch).outcome, PatchOutcome::Malformed);
    }
    // The patch the faults were made from is sound.
    const Applied applied = apply(zeros, good);
    EXPECT_EQ(applied.outcome, PatchOutcome::Applied);
    EXPECT_EQ(applied.content, std::string("\1\1x\1\1"));
}

TEST_F(DeltaApplierTest, RefusesAStreamWhoseWindowIsAboveItsBound) {
    // Steps that insert a byte each, more of them than the control stream's window holds, so that
    // the compressor can pick a window as large as they are.
    const std::uint64_t steps = controlWindowBytes / 24 + 1;
    std::string control;
    for (std::uint64_t i = 0; i < steps; ++i) {
        control += step(0, 1, 0);
    }
    const std::string diff = xz("", diffWindowBytes);
    const std::string extra = xz(std::string(steps, 'e'), extraWindowBytes);

    EXPECT_EQ(apply("", patchOf(0, steps, xz(control, 2 * controlWindowBytes), diff, extra)).outcome,
              PatchOutcome::Malformed);
    const Applied bounded = apply("", patchOf(0, steps, xz(control, controlWindowBytes), diff, extra));
    EXPECT_EQ(bounded.outcome, PatchOutcome::Applied);
    EXPECT_EQ(bounded.content, std::string(steps, 'e'));
}

TEST_F(DeltaApplierTest, AWriteThatFailsStopsTheRebuild) {
    const std::string old = randomBytes(800'000, 7);
    const auto patch =
        handMade(old.size(), old.size(), step(old.size(), 0, 0), std::string(old.size(), '\0'), "");
    int pieces = 0;
    const Applied applied = apply(old, patch, [&](std::string_view) { return ++pieces < 2; });
    EXPECT_EQ(applied.outcome, PatchOutcome::WriteFailed);
    EXPECT_EQ(pieces, 2);
}

} // namespace
} // namespace qiwu::delta
