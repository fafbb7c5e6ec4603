// Delta patches as a server or a damaged disk may hand them over: any bytes are applied to the old
// content without harm, within the streams' bounded windows; nothing is written past the new size the
// header declares, and a patch that applies has written exactly that size.
//
// The seeds in PatchFuzz/corpus are patches from oldContent() below; with QIWU_WRITE_PATCH_SEEDS naming
// a folder, the harness writes them there anew and ends.
#include "common/delta/DeltaPatch.h"
#include "tests/fuzz/FuzzCheck.h"
#include "tests/support/TempFolder.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace qiwu;
using fuzz::require;

// 48 KiB that look a little like code: short runs from a small alphabet, so that the seeds' patches
// copy, insert and seek as they do for programs.
const std::string& oldContent() {
    static const std::string content = [] {
        std::string bytes;
        std::uint32_t state = 12345;
        while (bytes.size() < 48 * 1024) {
            state = state * 1103515245u + 12345u;
            bytes.append(1 + (state >> 28),
                         static_cast<char>("\x48\x89\xe5\x8b\x45\xfc\x00\xc3"[(state >> 16) % 8]));
        }
        return bytes;
    }();
    return content;
}

void writeSeeds(const std::string& folder) {
    const std::string& old = oldContent();
    std::string changed = old;
    for (std::size_t at = 100; at < changed.size(); at += 997) {
        changed[at] = static_cast<char>(changed[at] + 4);
    }
    const std::string moved = old.substr(20000) + "new code in between" + old.substr(0, 20000);
    const std::vector<std::pair<std::string, std::string>> seeds = {
        {"same", old},           {"bytes-changed", changed},
        {"blocks-moved", moved}, {"all-new", std::string(5000, 'n') + "entirely other content"},
        {"emptied", ""},
    };
    for (const auto& [name, updated] : seeds) {
        test::writeNative(folder + "/" + name, *delta::makePatch(old, updated));
    }
}

std::uint64_t u64At(std::string_view bytes, std::size_t at) {
    std::uint64_t value = 0;
    for (std::size_t i = 8; i-- > 0;) {
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    }
    return value;
}

// The old content on disk, where the patch is read beside it.
struct Files {
    Files() {
        test::writeNative(folder.native() / "old", oldContent());
        old = os::ReadableFile::open(folder / "old");
        require(old.has_value(), "the old content opens");
    }

    test::TempFolder folder;
    std::optional<os::ReadableFile> old;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (const char* folder = std::getenv("QIWU_WRITE_PATCH_SEEDS")) {
        writeSeeds(folder);
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = fuzz::bytesOf(data, size);
    static Files made;
    test::writeNative(made.folder.native() / "patch", bytes);
    const std::optional<os::ReadableFile> patch = os::ReadableFile::open(made.folder / "patch");
    require(patch.has_value(), "the patch opens");

    std::uint64_t written = 0;
    const delta::PatchOutcome outcome =
        delta::applyPatch({*made.old, oldContent().size()}, {*patch, size}, [&](std::string_view piece) {
            written += piece.size();
            return true;
        });
    const bool headed = size >= 24 && bytes.starts_with(delta::patchMagic);
    require(written == 0 || headed, "nothing is written without a header");
    if (headed) {
        const std::uint64_t newSize = u64At(bytes, 16);
        require(written <= newSize, "nothing is written past the declared new size");
        require(outcome != delta::PatchOutcome::Applied || written == newSize,
                "an applied patch has written the declared new size");
    }
    require(outcome != delta::PatchOutcome::WriteFailed, "no write failed");
    return 0;
}
