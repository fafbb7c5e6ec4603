// The updater's check of an installed unit against its manifest, the very code an update run calls
// (parseManifest, then entriesToFetch with the unit's digest cache), timed in this process without the
// start of the updater around it. Prints the best of several rounds of the first check after the
// cache was deleted ("cold") and of a check with the cache in place ("warm"), and the reads of file
// content the warm check made; bench/update_bench.sh sets them beside md5sum and find.
//   check_bench <install folder> <run target> <manifest file> [rounds]
#include "common/os/FileFaults.h"
#include "common/os/FileSystem.h"
#include "common/protocol/InstallLayout.h"
#include "common/protocol/UpdateManifest.h"
#include "updater/DigestCache.h"
#include "updater/UnitCheck.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using namespace qiwu;
using Clock = std::chrono::steady_clock;

std::atomic<long> contentReads{0};

int countContentReads(os::FileStep step) {
    if (step == os::FileStep::Read) {
        ++contentReads;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: check_bench <install folder> <run target> <manifest file> [rounds]\n");
        return 2;
    }
    const text::Text folder = os::windowsPath(argv[1]).value_or(text::Text{});
    const text::Text runTarget = argv[2];
    const text::Bytes manifestText = os::readFile(os::windowsPath(argv[3]).value_or(text::Text{}));
    const int rounds = argc > 4 ? std::max(1, std::atoi(argv[4])) : 3;
    const protocol::UpdateTarget target = protocol::updateTargetFor(folder, runTarget, "");
    const text::Text cache = target.baseFolder + text::Text(updater::digestCacheFileName);

    // One check as an update run makes it; false when it would fetch anything.
    const auto check = [&] {
        const protocol::UpdateManifest manifest = protocol::parseManifest(manifestText);
        return updater::entriesToFetch(manifest, target, runTarget, std::nullopt).empty() &&
               !manifest.entries.empty();
    };
    const auto best = [&](bool deleteCache) {
        double seconds = 1e9;
        for (int i = 0; i < rounds; ++i) {
            if (deleteCache) {
                os::removeFile(cache);
            }
            const auto start = Clock::now();
            if (!check()) {
                std::fprintf(stderr, "the check found files to fetch in an unchanged install\n");
                std::exit(1);
            }
            seconds = std::min(seconds, std::chrono::duration<double>(Clock::now() - start).count());
        }
        return seconds;
    };

    const double cold = best(true);
    os::setFileStepHook(countContentReads);
    const double warm = best(false);
    std::printf("cold %.6f\nwarm %.6f\nwarm_reads %ld\n", cold, warm, contentReads.load());
    return 0;
}
