#include "updater/UnitCheck.h"

#include "common/os/FileSystem.h"
#include "common/protocol/FileDigest.h"
#include "updater/DigestCache.h"

#include <algorithm>
#include <atomic>
#include <span>
#include <string>
#include <system_error>
#include <thread>

namespace qiwu::updater {

namespace {

// Small enough that a piece is still in the processor's cache when it is digested.
constexpr std::size_t pieceBytes = std::size_t{128} << 10;
// Digesting is bound by the processor while the files are in memory, by the disk otherwise; beyond a
// few threads neither goes faster.
constexpr unsigned maxDigestThreads = 4;

// What the check must know of a file's content.
struct ContentFacts {
    text::Text shortMd5;
    text::Text sha256; // only when asked for
    std::uint64_t size = 0;
};

// A file of the unit that is there and whose entry needs its content.
struct CheckedFile {
    const protocol::ManifestEntry* entry;
    const protocol::FileCheck* check; // the signed size and SHA-256, if any
    text::Text destination;
    text::Text name; // inside the unit
    std::string native;
    std::optional<os::FileStatus> status;
    // Known from the cache, or once digested.
    std::optional<ContentFacts> facts;
    // The status under which the digests may be recorded, once digested.
    std::optional<os::FileStatus> recordable;
    std::size_t index;
};

// Reads and digests one file. A file that cannot be read counts as empty content.
void digest(CheckedFile& file, std::span<char> piece) {
    protocol::ContentDigests digests(file.check ? protocol::DigestKinds::Md5AndSha256
                                                : protocol::DigestKinds::Md5);
    // Only a file whose last change is settled (see changeIsSettled) is recorded: a file that a run
    // has just installed is therefore digested once more by the next check.
    const std::int64_t clock = os::coarseClockNs();
    const std::optional<os::ContentRead> read =
        os::readNativeContent(file.native, piece, [&](std::string_view bytes) {
            digests.add(bytes);
            return true;
        });
    if (!read) {
        digests.reset();
    }
    file.facts = ContentFacts{digests.shortMd5(), digests.sha256(), digests.size()};
    const bool made = !file.facts->shortMd5.empty() && (file.check == nullptr || !file.facts->sha256.empty());
    if (read && made && read->before == read->after && changeIsSettled(read->before.changedNs, clock)) {
        file.recordable = read->before;
    }
}

// Digests the files on a few threads; each file's facts land in its own place, so the outcome does
// not depend on which thread took which file.
void digestAll(std::vector<CheckedFile*>& files) {
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        std::vector<char> piece(pieceBytes);
        for (std::size_t i = next++; i < files.size(); i = next++) {
            digest(*files[i], piece);
        }
    };
    const std::size_t threads =
        std::min<std::size_t>({std::max(std::thread::hardware_concurrency(), 1U), maxDigestThreads,
                               std::max<std::size_t>(files.size(), 1)});
    std::vector<std::jthread> helpers;
    for (std::size_t i = 1; i < threads; ++i) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error&) {
            break; // fewer threads: this one does the rest
        }
    }
    work();
}

bool differs(const CheckedFile& file) {
    const ContentFacts& facts = *file.facts;
    return facts.shortMd5 != file.entry->shortMd5 ||
           (file.check != nullptr && (facts.size != file.check->size || facts.sha256 != file.check->sha256));
}

} // namespace

bool changeIsSettled(std::int64_t changedNs, std::int64_t clockNs) {
    constexpr std::int64_t stampNs = 2'000'000'000;
    return changedNs < clockNs - clockNs % stampNs;
}

std::optional<text::Text> entryDestination(const protocol::ManifestEntry& entry,
                                           const protocol::UpdateTarget& target) {
    if (protocol::isProgramKeyword(entry.fileName)) {
        return target.programPath;
    }
    // A name from the network must never lead a write out of the unit's folder.
    if (!protocol::isFileNameInsideUnit(entry.fileName)) {
        return std::nullopt;
    }
    return target.baseFolder + entry.fileName;
}

bool holdsEveryEntry(const protocol::UpdateManifest& manifest, const protocol::UpdateTarget& target) {
    return std::all_of(manifest.entries.begin(), manifest.entries.end(),
                       [&](const protocol::ManifestEntry& entry) {
                           const std::optional<text::Text> destination = entryDestination(entry, target);
                           return !destination || os::fileExists(*destination);
                       });
}

std::vector<EntryToFetch> entriesToFetch(const protocol::UpdateManifest& manifest,
                                         const protocol::UpdateTarget& target, std::string_view runTarget,
                                         const std::optional<SignedChecks>& checks) {
    std::vector<EntryToFetch> toFetch;
    std::vector<CheckedFile> checked;
    for (std::size_t i = 0; i < manifest.entries.size(); ++i) {
        const protocol::ManifestEntry& entry = manifest.entries[i];
        std::optional<text::Text> found = entryDestination(entry, target);
        if (!found) {
            continue;
        }
        const bool program = protocol::isProgramKeyword(entry.fileName);
        text::Text destination = std::move(*found);
        std::string native = os::nativePath(destination).value_or(std::string());
        std::optional<os::FileStatus> status = os::nativeFileStatus(native);
        if (!program && !status) {
            if (!entry.downloadUrl.empty()) {
                toFetch.push_back({i, std::move(destination)});
            }
            continue;
        }
        // Without both there is nothing to compare with or nothing to fetch: the file is not read.
        if (entry.shortMd5.empty() || entry.downloadUrl.empty()) {
            continue;
        }
        const protocol::FileCheck* check = checks && (*checks)[i] ? &*(*checks)[i] : nullptr;
        text::Text name = destination.substr(target.baseFolder.size());
        checked.push_back({&entry, check, std::move(destination), std::move(name), std::move(native), status,
                           std::nullopt, std::nullopt, i});
    }

    const DigestRecords cached = loadDigestCache(target.baseFolder, runTarget);
    DigestRecords kept;
    std::vector<CheckedFile*> unknown;
    for (CheckedFile& file : checked) {
        const auto record = cached.find(file.name);
        if (file.status && file.status->regular && record != cached.end() &&
            record->second.status == *file.status &&
            (file.check == nullptr || !record->second.sha256.empty())) {
            file.facts = ContentFacts{record->second.shortMd5, record->second.sha256, file.status->size};
            kept.insert(*record);
        } else {
            unknown.push_back(&file);
        }
    }
    digestAll(unknown);

    for (CheckedFile& file : checked) {
        if (file.recordable) {
            kept[file.name] = {*file.recordable, file.facts->shortMd5, file.facts->sha256};
        }
        if (differs(file)) {
            toFetch.push_back(
                {file.index, std::move(file.destination), file.facts ? file.facts->sha256 : ""});
        }
    }
    std::sort(toFetch.begin(), toFetch.end(),
              [](const EntryToFetch& a, const EntryToFetch& b) { return a.index < b.index; });
    // An unchanged unit costs no write. Once files were read it is written even when none of them was
    // settled enough to be recorded: what a run does on disk must not hang on the clock.
    if (kept != cached || !unknown.empty()) {
        saveDigestCache(target.baseFolder, runTarget, kept);
    }
    return toFetch;
}

} // namespace qiwu::updater
