// The check of a unit's files against its manifest, with the unit's digest cache, on real files: a
// file that has not changed since the last check is not read, and every change to a file or to the
// cache is seen.
#include "updater/UnitCheck.h"

#include "common/os/FileFaults.h"
#include "common/os/FileSystem.h"
#include "common/protocol/ReleaseSignature.h"
#include "tests/support/ShortDigest.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WaitFor.h"
#include "updater/DigestCache.h"
#include "updater/KeptManifest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace qiwu::updater {
namespace {

namespace fs = std::filesystem;

std::atomic<int> contentReads{0};

int countContentReads(os::FileStep step) {
    if (step == os::FileStep::Read) {
        ++contentReads;
    }
    return 0;
}

// The unit "tool": its program and three files, each as its manifest wants it.
const std::vector<std::pair<std::string, std::string>> unitFiles = {
    {"pt", "program"}, {"a.dat", "first file"}, {"b.dat", "second file"}, {"sub\\c.dat", "third file"}};

class UnitCheckTest : public ::testing::Test {
protected:
    UnitCheckTest() : m_target(protocol::updateTargetFor(m_root.path(), "tool", "")) {
        for (const auto& [name, content] : unitFiles) {
            test::writeNative(native(name), content);
            m_manifest.entries.push_back({name, test::shortMd5(content), "http://127.0.0.1/" + name});
        }
        os::setFileStepHook(countContentReads);
    }
    ~UnitCheckTest() override { os::setFileStepHook(nullptr); }

    fs::path unit() const { return m_root.native() / "app" / "tool"; }
    fs::path native(std::string name) const {
        std::replace(name.begin(), name.end(), '\\', '/');
        const fs::path file = unit() / (name == "pt" ? "tool.ryx" : name);
        fs::create_directories(file.parent_path());
        return file;
    }
    fs::path cache() const { return unit() / std::string(digestCacheFileName); }

    // The names of the entries to fetch; reads counts the reads of file content the check made.
    std::vector<std::string> check(const std::optional<SignedChecks>& checks = std::nullopt) {
        contentReads = 0;
        std::vector<std::string> names;
        for (const EntryToFetch& entry : entriesToFetch(m_manifest, m_target, "tool", checks)) {
            names.push_back(m_manifest.entries[entry.index].fileName);
        }
        reads = contentReads.load();
        return names;
    }

    // Files are recorded only once their last change is settled, as it is for any install not
    // written just now.
    void waitUntilFilesAreOld() const {
        std::int64_t changed = 0;
        for (const auto& file : unitFiles) {
            const std::optional<os::FileStatus> status = os::nativeFileStatus(native(file.first).string());
            ASSERT_TRUE(status);
            changed = std::max(changed, status->changedNs);
        }
        ASSERT_TRUE(test::waitFor([&] { return changeIsSettled(changed, os::coarseClockNs()); }));
    }

    // A check that leaves a cache of every file.
    void checkOnce() {
        waitUntilFilesAreOld();
        EXPECT_EQ(check(), std::vector<std::string>{});
        EXPECT_GT(reads, 0);
        ASSERT_TRUE(fs::exists(cache()));
    }

    test::TempFolder m_root;
    protocol::UpdateTarget m_target;
    protocol::UpdateManifest m_manifest;
    int reads = 0;
};

// Rewrites a file with other content of its size and puts its modification time back.
void editKeepingSizeAndTime(const fs::path& file) {
    const fs::file_time_type modified = fs::last_write_time(file);
    std::string content = test::readNative(file);
    std::reverse(content.begin(), content.end());
    test::writeNative(file, content);
    fs::last_write_time(file, modified);
}

// Replaces a file by another of the same size and modification time.
void replaceKeepingSizeAndTime(const fs::path& file) {
    const fs::path other = file.string() + ".new";
    std::string content = test::readNative(file);
    std::reverse(content.begin(), content.end());
    test::writeNative(other, content);
    fs::last_write_time(other, fs::last_write_time(file));
    fs::rename(other, file);
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

TEST_F(UnitCheckTest, SeesEveryChangeAfterACachedCheck) {
    // A cache whose record of b.dat claims other content, to show which caches are believed: one of
    // this unit that parses is, so b.dat is fetched; any other is not used at all.
    const auto lyingCache = [this] {
        const std::string text = test::readNative(cache());
        return replaced(text, test::shortMd5("second file"), test::shortMd5("other content"));
    };
    const struct {
        const char* name;
        std::function<void()> change;
        std::vector<std::string> fetched;
        bool reads;
    } cases[] = {
        {"unchanged", [] {}, {}, false},
        {"content changed, size and time kept",
         [&] { editKeepingSizeAndTime(native("b.dat")); },
         {"b.dat"},
         true},
        {"program changed, size and time kept", [&] { editKeepingSizeAndTime(native("pt")); }, {"pt"}, true},
        {"replaced by a file of the same size and time",
         [&] { replaceKeepingSizeAndTime(native("sub\\c.dat")); },
         {"sub\\c.dat"},
         true},
        {"removed", [&] { fs::remove(native("b.dat")); }, {"b.dat"}, false},
        {"cache of this unit believed", [&] { test::writeNative(cache(), lyingCache()); }, {"b.dat"}, false},
        {"cache cut short",
         [&] {
             const std::string text = lyingCache();
             test::writeNative(cache(), text.substr(0, text.size() - 8));
         },
         {},
         true},
        {"cache with a garbage line",
         [&] { test::writeNative(cache(), lyingCache() + "garbage\r\n"); },
         {},
         true},
        {"cache of another unit copied in",
         [&] {
             test::writeNative(cache(),
                               replaced(lyingCache(), "qiwu-digests 1 tool", "qiwu-digests 1 other"));
         },
         {},
         true},
        {"cache of garbage", [&] { test::writeNative(cache(), std::string(300, '\x7f')); }, {}, true},
        {"cache empty", [&] { test::writeNative(cache(), ""); }, {}, true},
        {"cache removed", [&] { fs::remove(cache()); }, {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& [name, content] : unitFiles) {
            test::writeNative(native(name), content);
        }
        fs::remove(cache());
        checkOnce();
        c.change();
        EXPECT_EQ(check(), c.fetched);
        EXPECT_EQ(reads > 0, c.reads) << reads << " reads";
    }
}

TEST_F(UnitCheckTest, AnUnchangedUnitIsNotReadAndItsCacheNotRewritten) {
    checkOnce();
    const os::FileStatus written = *os::nativeFileStatus(cache().string());
    for (int run = 0; run < 2; ++run) {
        EXPECT_EQ(check(), std::vector<std::string>{});
        EXPECT_EQ(reads, 0);
    }
    EXPECT_EQ(*os::nativeFileStatus(cache().string()), written);
}

// A signed manifest asks for each file's size and SHA-256 as well: a cache made without them is read
// once more, and a file whose short MD5 matches but whose SHA-256 does not is fetched.
TEST_F(UnitCheckTest, ASignedCheckKnowsEachFilesSha256) {
    checkOnce();
    SignedChecks checks;
    for (const auto& file : unitFiles) {
        checks.push_back(protocol::FileCheck{protocol::sha256Hex(file.second), file.second.size()});
    }
    EXPECT_EQ(check(checks), std::vector<std::string>{});
    EXPECT_GT(reads, 0);
    EXPECT_EQ(check(checks), std::vector<std::string>{});
    EXPECT_EQ(reads, 0);

    checks[2]->sha256 = protocol::sha256Hex("another second");
    checks[3]->size += 1;
    EXPECT_EQ(check(checks), (std::vector<std::string>{"b.dat", "sub\\c.dat"}));
    EXPECT_EQ(reads, 0);
}

// A file system may keep times in whole seconds, or even two: a change after the reading must never
// be able to carry the recorded times.
TEST(SettledChangeTest, RecordsOnlyChangesSettledBeforeTheReading) {
    constexpr std::int64_t second = 1'000'000'000;
    const struct {
        double changed;
        double reading;
        bool settled;
    } cases[] = {
        {10.2, 10.5, false}, // kept as 10 (or 10.2): a rewrite at 10.8 would keep that time
        {10.0, 11.9, false}, // on a two-second file system a rewrite at 11.5 is kept as 10 as well
        {9.9, 10.1, true},   // any later change is stamped 10 or later
        {10.2, 12.0, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(changeIsSettled(static_cast<std::int64_t>(c.changed * second),
                                  static_cast<std::int64_t>(c.reading * second)),
                  c.settled)
            << c.changed << " read at " << c.reading;
    }
}

TEST(DigestCacheTest, ReadsBackWhatItWritesAndNothingElse) {
    const DigestRecords records{
        {"a b\\c.dat",
         {{true, 5, -1'000'000'123, 1'700'000'000'123'456'789, 42, 2049}, "0123456789abcdef", ""}},
        {"tool.ryx", {{true, 0, 7, 8, 9, 10}, "fedcba9876543210", std::string(64, 'e')}},
    };
    const text::Text text = composeDigestCache("tool", records);
    EXPECT_EQ(
        text,
        "qiwu-digests 1 tool\r\n5 -1000000123 1700000000123456789 42 2049 0123456789abcdef - a b\\c.dat\r\n"
        "0 7 8 9 10 fedcba9876543210 " +
            std::string(64, 'e') + " tool.ryx\r\n");
    EXPECT_EQ(parseDigestCache(text, "tool"), records);
    EXPECT_EQ(parseDigestCache("qiwu-digests 1 tool\r\n", "tool"), DigestRecords{});

    const std::string head = "qiwu-digests 1 tool\r\n";
    const struct {
        const char* name;
        std::string text;
    } refused[] = {
        {"another version", "qiwu-digests 2 tool\r\n"},
        {"no line end", head + "1 2 3 4 5 0123456789abcdef - a"},
        {"upper-case digest", head + "1 2 3 4 5 0123456789ABCDEF - a\r\n"},
        {"short digest", head + "1 2 3 4 5 0123456789abcde - a\r\n"},
        {"short SHA-256", head + "1 2 3 4 5 0123456789abcdef abc a\r\n"},
        {"negative size", head + "-1 2 3 4 5 0123456789abcdef - a\r\n"},
        {"size with a plus", head + "+1 2 3 4 5 0123456789abcdef - a\r\n"},
        {"number too large", head + "1 2 3 99999999999999999999 5 0123456789abcdef - a\r\n"},
        {"no name", head + "1 2 3 4 5 0123456789abcdef - \r\n"},
        {"a field missing", head + "1 2 3 4 0123456789abcdef - a\r\n"},
        {"a name twice", head + "1 2 3 4 5 0123456789abcdef - a\r\n1 2 3 4 5 0123456789abcdef - a\r\n"},
        {"an empty line", head + "\r\n"},
    };
    for (const auto& c : refused) {
        EXPECT_EQ(parseDigestCache(c.text, "tool"), std::nullopt) << c.name;
    }
}

// The kept manifest comes back byte for byte, line breaks inside it included, and only as a whole copy
// of the unit's with something to ask the server with.
TEST(KeptManifestTest, ReadsBackWhatItWritesAndNothingElse) {
    const KeptManifest kept{{"\"5f3a-2bc\"", "Mon, 04 Jan 2027 06:00:00 GMT"},
                            "[v]2.0[/v]\r\n[up]\r\n\r\nx|y|z\r\n"};
    const text::Bytes bytes = composeKeptManifest("tool", kept);
    EXPECT_EQ(
        bytes,
        "qiwu-manifest 1 tool\r\netag=\"5f3a-2bc\"\r\nlast-modified=Mon, 04 Jan 2027 06:00:00 GMT\r\n\r\n" +
            kept.body);
    EXPECT_EQ(parseKeptManifest(bytes, "tool"), kept);
    const KeptManifest etagOnly{{"W/\"1\"", ""}, ""};
    EXPECT_EQ(parseKeptManifest(composeKeptManifest("tool", etagOnly), "tool"), etagOnly);

    const struct {
        const char* name;
        std::string bytes;
        std::string unit;
    } refused[] = {
        {"another unit", bytes, "other"},
        {"another version", "qiwu-manifest 2 tool\r\netag=1\r\nlast-modified=\r\n\r\n", "tool"},
        {"nothing to ask with", composeKeptManifest("tool", {{"", ""}, "[up]"}), "tool"},
        {"no empty line", "qiwu-manifest 1 tool\r\netag=1\r\nlast-modified=\r\n[up]", "tool"},
        {"a line missing", "qiwu-manifest 1 tool\r\netag=1\r\n\r\n[up]", "tool"},
        {"cut in the head", "qiwu-manifest 1 tool\r\netag=1", "tool"},
        {"empty", "", "tool"},
    };
    for (const auto& c : refused) {
        EXPECT_EQ(parseKeptManifest(c.bytes, c.unit), std::nullopt) << c.name;
    }
}

} // namespace
} // namespace qiwu::updater
