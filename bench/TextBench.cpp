// The hot pure code (find, split, parseManifest) against standard-library peers that do the same
// work without the double-byte rule.
#include "common/protocol/UpdateManifest.h"
#include "common/text/TextOps.h"

#include <benchmark/benchmark.h>

#include <array>
#include <random>

namespace {

using namespace qiwu;

// A mixed GBK text of about 1 MB: ASCII words, double-byte characters and a marker at the very end.
const std::string& sampleText() {
    // Built on the first call and kept until the program ends, so the find and split benchmarks
    // and their peers all read the same bytes, and views into the text stay valid.
    static const std::string text = [] {
        // The seed is fixed and the standard defines this generator's sequence, so the text is the
        // same in each run and times can be compared.
        std::mt19937 random(7);
        std::string s;
        while (s.size() < (1 << 20)) {
            if (random() % 3 == 0) {
                // The lead byte falls in 0xB0 to 0xEF and the trail byte in 0xA1 to 0xFE. Neither
                // can equal "|" or "[", so a plain byte search finds the same matches as one that
                // keeps double-byte characters whole.
                s += static_cast<char>(0xB0 + random() % 0x40);
                s += static_cast<char>(0xA1 + random() % 0x5E);
            } else {
                s += "abc|def ";
            }
        }
        // No "[" occurs earlier, so a search for the marker has to cross the whole text.
        return s + "[/up]";
    }();
    return text;
}

const std::string& sampleManifest() {
    static const std::string manifest = [] {
        std::string s = "[v]1.5.0[/v][w]\xb8\xfc\xd0\xc2\xce\xc4\xbc\xfe[/w][up]\r\n";
        // Each round adds one line of three fields parted by bars: a path with backslashes, 16 hex
        // digits and an address.
        for (int i = 0; i < 10000; ++i) {
            s += "app\\notes\\data\\file" + std::to_string(i) +
                 ".dat|0123456789abcdef|http://127.0.0.1:8080/app/notes/file" + std::to_string(i) +
                 ".dat\r\n";
        }
        return s + "pt|0123456789abcdef|http://127.0.0.1:8080/app/platform\r\n[/up]";
    }();
    return manifest;
}

void findMarker(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(text::find(sampleText(), "[/up]"));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sampleText().size()));
}
BENCHMARK(findMarker)->Unit(benchmark::kMicrosecond);

void findMarkerPeer(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::string_view(sampleText()).find("[/up]"));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sampleText().size()));
}
BENCHMARK(findMarkerPeer)->Unit(benchmark::kMicrosecond);

void splitAtBar(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(text::split(sampleText(), "|"));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sampleText().size()));
}
BENCHMARK(splitAtBar)->Unit(benchmark::kMicrosecond);

void splitAtBarPeer(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<std::string> pieces;
        std::string_view rest = sampleText();
        // Each step cuts the piece and its bar off the front: "ab|c" gives "ab" and leaves "c".
        // The condition sets the position that the step then uses.
        for (std::size_t at; (at = rest.find('|')) != std::string_view::npos; rest.remove_prefix(at + 1)) {
            pieces.emplace_back(rest.substr(0, at));
        }
        // What follows the last bar is a piece too, but an empty rest adds none.
        if (!rest.empty()) {
            pieces.emplace_back(rest);
        }
        benchmark::DoNotOptimize(pieces);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sampleText().size()));
}
BENCHMARK(splitAtBarPeer)->Unit(benchmark::kMicrosecond);

void parseManifest(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(protocol::parseManifest(sampleManifest()));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sampleManifest().size()));
}
BENCHMARK(parseManifest)->Unit(benchmark::kMicrosecond);

// The least any parse must do: cut the lines and their three fields.
void parseManifestPeer(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<std::array<std::string, 3>> entries;
        std::string_view rest = sampleManifest();
        // Only text ended by a line break counts as a line, so the closing "[/up]" is left over
        // and never examined.
        for (std::size_t at; (at = rest.find("\r\n")) != std::string_view::npos; rest.remove_prefix(at + 2)) {
            const std::string_view line = rest.substr(0, at);
            const std::size_t bar1 = line.find('|');
            // A missing first bar is passed on as npos, so the one test below covers lines with no
            // bar and with one. The header line has none and is skipped, which leaves 10001
            // entries.
            const std::size_t bar2 = bar1 == std::string_view::npos ? bar1 : line.find('|', bar1 + 1);
            if (bar2 == std::string_view::npos) {
                continue;
            }
            // For "a|b|c" the bars are at 1 and 3, so the middle field starts at 2 and is 1 long.
            entries.push_back({std::string(line.substr(0, bar1)),
                               std::string(line.substr(bar1 + 1, bar2 - bar1 - 1)),
                               std::string(line.substr(bar2 + 1))});
        }
        benchmark::DoNotOptimize(entries);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sampleManifest().size()));
}
BENCHMARK(parseManifestPeer)->Unit(benchmark::kMicrosecond);

} // namespace
