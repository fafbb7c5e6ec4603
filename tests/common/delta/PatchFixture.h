// What the delta tests share: contents to patch, and a patch applied from real files, as the updater
// applies one.
#pragma once

#include "common/delta/DeltaPatch.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace qiwu::delta {

inline std::string randomBytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes) {
        byte = static_cast<char>(random());
    }
    return bytes;
}

struct Applied {
    PatchOutcome outcome;
    std::string content;
};

class PatchFixture : public ::testing::Test {
protected:
    // Collects what the applier writes; write, when given, decides whether each piece is taken.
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

} // namespace qiwu::delta
