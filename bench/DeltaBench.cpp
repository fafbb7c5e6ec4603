// Makes the patch from OLD to NEW, writes it to PATCH, and applies it to OUT three times, printing the
// patch's size and the best time to apply it (delta_bench.sh sets both beside its peers).
//   delta_bench OLD NEW PATCH OUT
#include "common/delta/DeltaPatch.h"
#include "common/os/FileSystem.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace {

std::string readWhole(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

} // namespace

int main(int argc, char** argv) {
    using namespace qiwu;
    if (argc != 5) {
        std::fprintf(stderr, "usage: delta_bench OLD NEW PATCH OUT\n");
        return 2;
    }
    const std::string old = readWhole(argv[1]);
    const std::string updated = readWhole(argv[2]);
    const auto made = delta::makePatch(old, updated);
    if (!made) {
        std::fprintf(stderr, "delta_bench: no patch made\n");
        return 1;
    }
    std::ofstream(argv[3], std::ios::binary) << *made;

    const auto oldFile = os::ReadableFile::open(*os::windowsPath(argv[1]));
    const auto patchFile = os::ReadableFile::open(*os::windowsPath(argv[3]));
    double best = 1e9;
    for (int round = 0; round < 3; ++round) {
        std::ofstream out(argv[4], std::ios::binary | std::ios::trunc);
        const auto start = std::chrono::steady_clock::now();
        const auto outcome = delta::applyPatch(
            {*oldFile, old.size()}, {*patchFile, made->size()}, [&](std::string_view piece) {
                out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
                return bool(out);
            });
        out.close();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        if (outcome != delta::PatchOutcome::Applied || readWhole(argv[4]) != updated) {
            std::fprintf(stderr, "delta_bench: the patch did not rebuild NEW\n");
            return 1;
        }
        best = std::min(best, took.count());
    }
    std::printf("patch_bytes %zu apply_seconds %.4f\n", made->size(), best);
    return 0;
}
