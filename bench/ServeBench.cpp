// Update checks against an update server, as many at once as asked: each is the updater's own fetch of
// a unit's manifest (http::HttpUpdateTransport, with the copy kept from the last check and its
// validators when conditional) and its judgement (protocol::judgeManifest under the release key), in
// a loop for the given time. Prints the checks per second and the latency of a check at the 50th and
// 99th percentile; bench/serve_bench.sh sets them beside the server's own count of bytes.
//   serve_bench <manifest address> <unit> <release key, base64> <concurrent checks> <seconds>
//               <whole|conditional>
#include "common/http/UpdateTransport.h"
#include "common/protocol/ReleaseSignature.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace qiwu;
using Clock = std::chrono::steady_clock;

} // namespace

int main(int argc, char** argv) {
    if (argc != 7) {
        std::fprintf(stderr, "usage: serve_bench <manifest address> <unit> <release key> <concurrent checks> "
                             "<seconds> <whole|conditional>\n");
        return 2;
    }
    const std::string address = argv[1];
    const std::string unit = argv[2];
    const protocol::Checked<protocol::PublicKey> key = protocol::parsePublicKey(argv[3]);
    const int concurrent = std::max(1, std::atoi(argv[4]));
    const auto length = std::chrono::seconds(std::max(1, std::atoi(argv[5])));
    const bool conditional = std::string(argv[6]) == "conditional";
    if (!key.ok()) {
        std::fprintf(stderr, "serve_bench: %s\n", key.error.c_str());
        return 2;
    }

    std::atomic<bool> failed{false};
    std::mutex mutex;
    std::vector<double> latencies;
    const auto end = Clock::now() + length;
    const auto checker = [&] {
        http::HttpUpdateTransport transport(1024 * 1024);
        text::Bytes kept;
        http::PageValidators validators;
        std::vector<double> own;
        while (Clock::now() < end && !failed) {
            const auto start = Clock::now();
            http::ConditionalPage page =
                transport.fetchPageIfChanged(address, conditional ? validators : http::PageValidators{});
            if (!page.notModified) {
                kept = std::move(page.body);
                validators = std::move(page.validators);
            }
            const protocol::ManifestVerdict verdict =
                protocol::judgeManifest(kept, {key.value}, unit, std::nullopt, std::time(nullptr));
            own.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            if (verdict.refusal != protocol::Refusal::None) {
                failed = true;
            }
        }
        const std::lock_guard lock(mutex);
        latencies.insert(latencies.end(), own.begin(), own.end());
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < concurrent; ++i) {
        threads.emplace_back(checker);
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    if (failed || latencies.empty()) {
        std::fprintf(stderr, "serve_bench: a check did not get a manifest that verifies\n");
        return 1;
    }
    std::sort(latencies.begin(), latencies.end());
    const auto percentile = [&](double p) {
        return latencies[std::min(latencies.size() - 1, static_cast<std::size_t>(p * latencies.size()))];
    };
    std::printf("checks %zu\nper_second %.0f\np50_ms %.2f\np99_ms %.2f\n", latencies.size(),
                static_cast<double>(latencies.size()) / static_cast<double>(length.count()), percentile(0.50),
                percentile(0.99));
    return 0;
}
