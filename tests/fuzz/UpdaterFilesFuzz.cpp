// The files the updater leaves in a unit for its next run, the install journal and the digest cache:
// a local user or a damaged disk may have changed them, so any bytes must be read without harm, and
// whatever is read as one writes back as the same.
#include "tests/fuzz/FuzzCheck.h"
#include "updater/DigestCache.h"
#include "updater/InstallJournal.h"

namespace {

using namespace qiwu;
using fuzz::require;

void readJournal(std::string_view bytes) {
    const std::optional<updater::Journal> journal = updater::parseJournal(bytes);
    if (journal) {
        require(updater::parseJournal(updater::composeJournal(*journal)) == journal,
                "a journal read writes back as the same");
    }
}

void readDigestCache(std::string_view bytes) {
    constexpr std::string_view unit = "tool";
    const std::optional<updater::DigestRecords> records = updater::parseDigestCache(bytes, unit);
    if (records) {
        require(updater::parseDigestCache(updater::composeDigestCache(unit, *records), unit) == records,
                "a digest cache read writes back as the same");
        require(!updater::parseDigestCache(bytes, "other"), "a cache is of one unit only");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = fuzz::bytesOf(data, size);
    readJournal(bytes);
    readDigestCache(bytes);
    return 0;
}
