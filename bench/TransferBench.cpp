// Downloading and digesting a large file, each against the standard command-line tool doing the same
// job in the same run: rangedDownload against curl on one loopback server and file, both asking for
// the range from byte 0 as the updater does (the server answers a range request more slowly than a
// plain one), and fileMd5Hex against md5sum. Prints the best of several rounds of each and the ratio
// of the two.
//   transfer_bench [megabytes] [rounds]
#include "common/http/RangedDownload.h"
#include "common/os/FileSystem.h"
#include "common/protocol/FileDigest.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

namespace {

using namespace qiwu;
using Clock = std::chrono::steady_clock;

double secondsOf(const auto& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double bestOf(int rounds, const auto& work) {
    double best = 1e9;
    for (int i = 0; i < rounds; ++i) {
        best = std::min(best, secondsOf(work));
    }
    return best;
}

void makeFile(const std::filesystem::path& file, std::size_t megabytes) {
    std::mt19937_64 random(42);
    std::vector<std::uint64_t> block(1 << 17);
    std::ofstream out(file, std::ios::binary);
    for (std::size_t written = 0; written < megabytes; ++written) {
        for (std::uint64_t& word : block) {
            word = random();
        }
        out.write(reinterpret_cast<const char*>(block.data()),
                  static_cast<std::streamsize>(block.size() * 8));
    }
}

int runTool(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str());
}

void report(const char* what, double ours, double peer, const char* peerName, double megabytes) {
    std::printf(
        "%-9s ours %7.3f s (%7.1f MB/s)   %-7s %7.3f s (%7.1f MB/s)   ratio %.2f of %s's throughput\n", what,
        ours, megabytes / ours, peerName, peer, megabytes / peer, peer / ours, peerName);
}

} // namespace

int main(int argc, char** argv) {
    const std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 256;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "qiwu-transfer-bench";
    std::filesystem::create_directories(folder);
    const std::filesystem::path file = folder / "payload.bin";
    makeFile(file, megabytes);
    const std::string path = os::windowsPath(file.string()).value_or("");

    httplib::Server server;
    server.set_mount_point("/", folder.string());
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });
    while (!server.is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/payload.bin";

    std::size_t received = 0;
    const double ours = bestOf(rounds, [&] {
        received = http::rangedDownload(
                       url, [](std::int32_t, std::int32_t, std::int32_t, std::int32_t) {}, 0)
                       .size();
    });
    const double curl =
        bestOf(rounds, [&] { runTool("curl -s -H 'Range: bytes=0-' -o /dev/null '" + url + "'"); });
    report("download", ours, curl, "curl", static_cast<double>(megabytes));
    if (received != megabytes << 20) {
        std::printf("download returned %zu bytes, expected %zu\n", received, megabytes << 20);
    }

    const double digest = bestOf(rounds, [&] { protocol::fileMd5Hex(path, protocol::shortDigestLength); });
    const double md5sum = bestOf(rounds, [&] { runTool("md5sum '" + file.string() + "'"); });
    report("digest", digest, md5sum, "md5sum", static_cast<double>(megabytes));

    server.stop();
    serving.join();
    std::filesystem::remove_all(folder);
    return 0;
}
