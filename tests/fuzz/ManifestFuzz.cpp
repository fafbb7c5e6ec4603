// The manifest readers on any body the network may bring, and the writer's manifests read back: what
// the release tool composes, the updater and the launcher must read as composed.
#include "common/protocol/FileDigest.h"
#include "common/protocol/ReleaseSignature.h"
#include "common/protocol/UpdateManifest.h"
#include "tests/fuzz/FuzzCheck.h"

#include <algorithm>
#include <fuzzer/FuzzedDataProvider.h>
#include <set>

namespace {

using namespace qiwu;
using namespace qiwu::protocol;
using fuzz::require;

// Holds three readers of the same body against each other: the manifest parser, the splitter into
// fields and the reader of file checks must agree on which lines are entries. The sizes are
// compared first because the loop indexes the entries by the position of the fields.
void readAnyBody(std::string_view body) {
    const UpdateManifest manifest = parseManifest(body);
    const std::vector<text::TextList> fields = manifestEntryFields(body);
    require(fields.size() == manifest.entries.size(), "one entry per accepted line");
    for (std::size_t i = 0; i < fields.size(); ++i) {
        // Has to precede the indexing below, which reads fields 0 to 2. Further fields are allowed
        // and play no part in the entry.
        require(fields[i].size() >= 3, "an accepted line has three fields");
        const ManifestEntry expected{fields[i][0], fields[i][1], fields[i][2]};
        require(manifest.entries[i] == expected, "an entry is its line's first three fields");
        isProgramKeyword(manifest.entries[i].fileName);
    }
    // Lines without a check count too, so that checks and entries share one index; the comparison
    // of composed files further down relies on that.
    require(parseFileChecks(body).size() == fields.size(), "one file check per entry");
    if (const std::optional<UpdaterEntry> updater = parseUpdaterManifest(body)) {
        isCheckableDigest(updater->shortMd5);
    }
}

// The result has the full number of digits even when the input has run out, because an exhausted
// provider gives the lowest value of the range, here the digit "0".
text::Text hexOf(FuzzedDataProvider& input, std::size_t digits) {
    text::Text hex;
    for (std::size_t i = 0; i < digits; ++i) {
        hex += "0123456789abcdef"[input.ConsumeIntegralInRange(0, 15)];
    }
    return hex;
}

ReleaseFile releaseFileFrom(FuzzedDataProvider& input) {
    ReleaseFile file{input.ConsumeRandomLengthString(24), hexOf(input, shortDigestLength)};
    // About half the files go without a check, so manifests mixing both sorts of line are
    // composed.
    if (input.ConsumeBool()) {
        file.check = FileCheck{hexOf(input, 64), input.ConsumeIntegral<std::uint64_t>()};
    }
    return file;
}

// The entries a composed manifest must give: the program first under the keyword, then the other
// files in byte order of their paths.
std::vector<ReleaseFile> expectedOrder(std::vector<ReleaseFile> files, std::string_view programPath) {
    // Strings compare by unsigned byte value, so GBK lead bytes sort after all ASCII characters.
    std::sort(files.begin(), files.end(),
              [](const ReleaseFile& a, const ReleaseFile& b) { return a.path < b.path; });
    const auto program =
        std::find_if(files.begin(), files.end(), [&](const ReleaseFile& f) { return f.path == programPath; });
    if (program != files.end()) {
        // Moves the program to the front and keeps the order of the others: "a", "m", "z" with the
        // program "m" becomes "m", "a", "z". A swap would give "m", "a", "z" here, but "z", "m",
        // "a" for the program "z".
        std::rotate(files.begin(), program, program + 1);
    }
    return files;
}

void composeAndReadBack(FuzzedDataProvider& input) {
    const ReleaseTexts texts{input.ConsumeRandomLengthString(40), input.ConsumeRandomLengthString(40)};
    Checked<std::string> base = checkBaseUrl(input.ConsumeRandomLengthString(40));
    if (!base.ok()) {
        // Random text seldom passes as a base address; without this fallback the composers would
        // hardly be reached.
        base = checkBaseUrl("http://update.example:8080/app/pt");
    }
    // At least one file is made, which the calls of files.front() below depend on.
    std::vector<ReleaseFile> files(input.ConsumeIntegralInRange(1, 4));
    // A set keeps equal paths once: two files named "a" leave one element, and the difference in
    // size ends the run.
    std::set<text::Text> paths;
    for (ReleaseFile& file : files) {
        file = releaseFileFrom(input);
        paths.insert(file.path);
    }
    // The files of one folder have distinct names.
    if (paths.size() != files.size()) {
        return;
    }
    // An empty program path stands for a unit without a program; the entries are then expected in
    // plain byte order.
    const text::Text programPath = input.ConsumeBool() ? files.front().path : text::Text();

    const Checked<text::Text> unit = composeUnitManifest(texts, base.value, files, programPath);
    if (unit.ok()) {
        const UpdateManifest read = parseManifest(unit.value);
        // Compared with the cleaned text, since the raw random text may hold what cleanBlock
        // changes.
        require(read.versionText == cleanBlock(texts.versionText), "the version text reads back");
        require(read.messageText == cleanBlock(texts.messageText), "the message text reads back");
        const std::vector<ReleaseFile> expected = expectedOrder(files, programPath);
        require(read.entries.size() == expected.size(), "every file reads back as one entry");
        const std::vector<std::optional<FileCheck>> checks = parseFileChecks(unit.value);
        for (std::size_t i = 0; i < expected.size(); ++i) {
            // The program can only be the first entry, as expectedOrder has moved it there.
            const bool isProgram = !programPath.empty() && i == 0;
            const ManifestEntry& entry = read.entries[i];
            require(isProgram ? isProgramKeyword(entry.fileName) : entry.fileName == expected[i].path,
                    "an entry names its file, or the keyword for the program");
            require(isProgram || !isProgramKeyword(entry.fileName), "only the program reads as the keyword");
            require(entry.shortMd5 == expected[i].shortMd5, "an entry carries its file's digest");
            // Nothing is put between the two parts, so the slash that joins them must come from
            // the base or from the URL path.
            require(entry.downloadUrl == base.value + urlPathOf(expected[i].path).value,
                    "an entry's address is the base and the file's URL path");
            require(checks[i] == expected[i].check, "an entry carries its file's check");
        }
    }

    // Composed from the first file whether or not the unit manifest was refused, so both composers
    // get their turn in one run.
    const Checked<text::Text> updater = composeUpdaterManifest(texts, base.value, files.front());
    if (updater.ok()) {
        const std::optional<UpdaterEntry> read = parseUpdaterManifest(updater.value);
        // Has to come before the two checks below, which dereference the result.
        require(read.has_value(), "a composed updater manifest reads");
        require(read->shortMd5 == files.front().shortMd5, "the updater entry carries its digest");
        require(read->downloadUrl == base.value + urlPathOf(files.front().path).value,
                "the updater entry's address is the base and the file's URL path");
        require(parseManifest(updater.value).versionText == cleanBlock(texts.versionText),
                "the updater manifest's version text reads back");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    readAnyBody(fuzz::bytesOf(data, size));
    FuzzedDataProvider input(data, size);
    composeAndReadBack(input);
    return 0;
}
