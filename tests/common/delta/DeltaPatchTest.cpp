// The maker's patches applied back, on the Linux edition where the release tool runs.
#include "common/delta/DeltaPatch.h"
#include "tests/common/delta/PatchFixture.h"

#include <gtest/gtest.h>

namespace qiwu::delta {
namespace {

// Code that moved: every fourth byte in the old content holds an address that grows by shift.
std::string relocated(std::string bytes, int shift) {
    for (std::size_t i = 0; i + 4 <= bytes.size(); i += 64) {
        bytes[i] = static_cast<char>(bytes[i] + shift);
    }
    return bytes;
}

class DeltaPatchTest : public PatchFixture {};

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

// The cases that need no maker are DeltaApplierTest's.
TEST_F(DeltaPatchTest, RefusesAMadePatchThatWasAlteredOrMisapplied) {
    const std::string old = randomBytes(100'000, 6);
    const std::string updated = relocated(old, 4);
    const std::string good = *makePatch(old, updated);
    const std::size_t diffAt = 48 + 100; // inside the compressed streams
    std::string damaged = good;
    damaged[diffAt] = static_cast<char>(damaged[diffAt] ^ 0x55);

    const struct Case {
        const char* name;
        std::string old;
        std::string patch;
    } cases[] = {
        {"cut short", old, good.substr(0, good.size() - 10)},
        {"bytes appended", old, good + "tail"},
        {"a damaged stream", old, damaged},
        {"made from another old size", old + "x", good},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(apply(c.old, c.patch).outcome, PatchOutcome::Malformed);
    }
}

} // namespace
} // namespace qiwu::delta
