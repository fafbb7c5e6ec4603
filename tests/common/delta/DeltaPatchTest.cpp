#include "common/delta/DeltaPatch.h"
#include "common/delta/XzStream.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <random>

namespace qiwu::delta {
namespace {

std::string randomBytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes) {
        byte = static_cast<char>(random());
    }
    return bytes;
}

// Code that moved: every fourth byte in the old content holds an address that grows by shift.
std::string relocated(std::string bytes, int shift) {
    for (std::size_t i = 0; i + 4 <= bytes.size(); i += 64) {
        bytes[i] = static_cast<char>(bytes[i] + shift);
    }
    return bytes;
}

struct Applied {
    PatchOutcome outcome;
    std::string content;
};

class DeltaPatchTest : public ::testing::Test {
protected:
    Applied apply(std::string_view old, std::string_view patch,
                  const std::function<bool(std::string_view)>& write = {}) {
        test::writeNative(folder.native() / "old", old);
        test::writeNative(folder.native() / "patch", patch);
        const auto oldFile = os::ReadableFile::open(folder / "old");
        const auto patchFile = os::ReadableFile::open(folder / "patch");
        Applied result{PatchOutcome::Malformed, {}};
        result.outcome =
            applyPatch({*oldFile, old.size()}, {*patchFile, patch.size()}, [&](std::string_view piece) {
                result.content.append(piece);
                return !write || write(piece);
            });
        return result;
    }

    test::TempFolder folder;
};

TEST_F(DeltaPatchTest, RebuildsTheNewContent) {
    const std::string program = randomBytes(300'000, 1);
    const struct Case {
        const char* name;
        std::string old;
        std::string updated;
    } cases[] = {
        {"both empty", "", ""},
        {"from nothing", "", "new file"},
        {"to nothing", "old file", ""},
        {"unchanged", program, program},
        {"bytes changed", program, program.substr(0, 1000) + "XYZ" + program.substr(1003)},
        {"inserted in the middle", program,
         program.substr(0, 150'000) + randomBytes(5'000, 2) + program.substr(150'000)},
        {"cut from the middle", program, program.substr(0, 100'000) + program.substr(120'000)},
        {"moved blocks", program, program.substr(200'000) + program.substr(0, 200'000)},
        {"relocated", program, relocated(program, 16)},
        {"unrelated", program, randomBytes(200'000, 3)},
        {"long run of one byte", std::string(500'000, '\0'),
         std::string(200'000, '\0') + "x" + std::string(400'000, '\0')},
        {"larger than a piece", randomBytes(1'200'000, 4), relocated(randomBytes(1'200'000, 4), 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto patch = makePatch(c.old, c.updated);
        ASSERT_TRUE(patch);
        const Applied applied = apply(c.old, *patch);
        EXPECT_EQ(applied.outcome, PatchOutcome::Applied);
        EXPECT_TRUE(applied.content == c.updated);
    }
}

TEST_F(DeltaPatchTest, APatchOfASmallChangeIsSmall) {
    const std::string program = randomBytes(1'000'000, 5);
    const auto patch = makePatch(program, relocated(program, 8));
    ASSERT_TRUE(patch);
    EXPECT_LT(patch->size(), program.size() / 20);
}

// A patch made by hand from its three streams, for the steps the maker never writes.
std::string handMade(std::uint64_t oldSize, std::uint64_t newSize, std::string_view control,
                     std::string_view diff, std::string_view extra) {
    std::string patch(patchMagic);
    const auto c = compressXz(control, controlWindowBytes);
    const auto d = compressXz(diff, diffWindowBytes);
    const auto e = compressXz(extra, extraWindowBytes);
    for (const std::uint64_t value :
         {oldSize, newSize, std::uint64_t{c->size()}, std::uint64_t{d->size()}, std::uint64_t{e->size()}}) {
        for (int i = 0; i < 8; ++i) {
            patch.push_back(static_cast<char>(value >> (8 * i)));
        }
    }
    return patch + *c + *d + *e;
}

std::string step(std::uint64_t copy, std::uint64_t insert, std::int64_t seek) {
    std::string bytes;
    const auto zigzag = static_cast<std::uint64_t>(seek) << 1 ^ static_cast<std::uint64_t>(seek >> 63);
    for (const std::uint64_t value : {copy, insert, zigzag}) {
        for (int i = 0; i < 8; ++i) {
            bytes.push_back(static_cast<char>(value >> (8 * i)));
        }
    }
    return bytes;
}

TEST_F(DeltaPatchTest, RefusesWhatIsNotAWellFormedPatch) {
    const std::string old = randomBytes(100'000, 6);
    const std::string updated = relocated(old, 4);
    const std::string good = *makePatch(old, updated);
    const std::size_t diffAt = 48 + 100; // inside the compressed streams
    std::string damaged = good;
    damaged[diffAt] = static_cast<char>(damaged[diffAt] ^ 0x55);
    const std::string zeros(10, '\0');

    const struct Case {
        const char* name;
        std::string old;
        std::string patch;
    } cases[] = {
        {"empty", old, ""},
        {"not a patch", old, "#!/bin/sh\necho hello, this is no patch at all, but long enough\n"},
        {"cut short", old, good.substr(0, good.size() - 10)},
        {"bytes appended", old, good + "tail"},
        {"a damaged stream", old, damaged},
        {"made from another old size", old + "x", good},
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
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(apply(c.old, c.patch).outcome, PatchOutcome::Malformed);
    }
    // The hand-made form itself is sound: the same steps within bounds apply.
    EXPECT_EQ(apply(zeros, handMade(10, 5, step(2, 1, 3) + step(2, 0, 0), std::string(4, '\1'), "x")).content,
              std::string("\1\1x\1\1"));
}

TEST_F(DeltaPatchTest, AWriteThatFailsStopsTheRebuild) {
    const std::string old = randomBytes(800'000, 7);
    const auto patch = makePatch(old, relocated(old, 2));
    int pieces = 0;
    const Applied applied = apply(old, *patch, [&](std::string_view) { return ++pieces < 2; });
    EXPECT_EQ(applied.outcome, PatchOutcome::WriteFailed);
    EXPECT_EQ(pieces, 2);
}

} // namespace
} // namespace qiwu::delta
