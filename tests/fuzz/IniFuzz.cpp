// INI texts as other programs leave them: every read and write works on any text, and on any file
// content a value written is read back as written, with the other keys of its section kept. The same
// for the file of accepted release sequences.
#include "common/os/Profile.h"
#include "common/protocol/AcceptedSequences.h"
#include "common/protocol/ApplicationKey.h"
#include "common/text/IniText.h"
#include "tests/fuzz/FuzzCheck.h"
#include "tests/support/TempFolder.h"

#include <algorithm>
#include <fuzzer/FuzzedDataProvider.h>

namespace {

using namespace qiwu;
using fuzz::require;

bool hasOuterBlank(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    return !s.empty() && (blank(s.front()) || blank(s.back()));
}

bool holdsLineBreak(std::string_view s) {
    return s.find_first_of("\r\n") != std::string_view::npos;
}

// A name as the profile functions take it: without leading blanks and control characters.
std::string_view storedName(std::string_view name) {
    const auto kept =
        std::find_if(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) > 32; });
    return name.substr(static_cast<std::size_t>(kept - name.begin()));
}

// A section or key name a program can write and find again: text without a line break, without blanks
// around it, without the bytes that end a header name or a key, and no "[" where a line would read as
// a header, in the text and in the file.
bool isStorableName(std::string_view name, std::string_view forbidden) {
    const std::string_view stored = storedName(name);
    return !stored.empty() && fuzz::isGbkText(name) && !holdsLineBreak(name) && !hasOuterBlank(name) &&
           text::find(name, forbidden) == -1 && name.front() != '[' && stored.front() != '[';
}

bool isStorableValue(std::string_view value) {
    return value.find('\0') == std::string_view::npos && !holdsLineBreak(value) && !hasOuterBlank(value) &&
           value.size() <= static_cast<std::size_t>(os::maxProfileValueLength);
}

bool sameName(std::string_view a, std::string_view b) {
    return text::lower(a) == text::lower(b);
}

// The other keys of the section and their values, before and after a write.
std::vector<std::pair<text::Text, text::Text>> otherValues(std::string_view ini, std::string_view section,
                                                           std::string_view key) {
    std::vector<std::pair<text::Text, text::Text>> values;
    for (const text::Text& other : text::iniKeys(ini, section)) {
        if (!sameName(other, key)) {
            values.emplace_back(other, text::iniValue(ini, section, other));
        }
    }
    return values;
}

void writeAndReadText(std::string_view ini, std::string_view section, std::string_view key,
                      std::string_view value) {
    const text::Text written = text::iniWithValue(ini, section, key, value);
    require(text::iniValue(written, section, key) == value, "a value written into a text reads back");
    const text::TextList keys = text::iniKeys(written, section);
    require(std::any_of(keys.begin(), keys.end(), [&](const text::Text& k) { return sameName(k, key); }),
            "a key written into a text is listed");
    require(otherValues(written, section, key) == otherValues(ini, section, key),
            "a write keeps the other keys of its section");
}

const test::TempFolder& folder() {
    static const test::TempFolder made;
    return made;
}

void writeAndReadFile(std::string_view content, std::string_view section, std::string_view key,
                      std::string_view value) {
    const text::Text path = folder() / "state.ini";
    test::writeNative(folder().native() / "state.ini", content);
    require(os::writeProfileString(path, section, key, value), "a profile file is written");
    require(os::readProfileString(path, section, key) == value, "a value written into a file reads back");
    // Listed as stored, without what every profile function ignores.
    const std::string_view stored = storedName(key);
    const std::optional<text::TextList> keys = os::readProfileKeys(path, section);
    require(keys && std::any_of(keys->begin(), keys->end(),
                                [&](const text::Text& k) { return sameName(k, stored); }),
            "a key written into a file is listed");
}

void acceptSequence(std::string_view content, std::string_view unit, std::uint64_t sequence) {
    test::writeNative(folder().native() / "release.seq", content);
    const protocol::AcceptedSequences sequences(folder() / "release.seq");
    const std::optional<std::uint64_t> before = sequences.last(unit);
    require(sequences.accept(unit, sequence), "a sequence is recorded");
    require(sequences.last(unit) == std::max(before.value_or(0), sequence), "the highest sequence is kept");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const text::Text section = input.ConsumeRandomLengthString(16);
    const text::Text key = input.ConsumeRandomLengthString(16);
    const text::Text value = input.ConsumeRandomLengthString(32);
    const text::Text content = input.ConsumeRemainingBytesAsString();

    text::iniValue(content, section, key);
    text::iniKeys(content, section);
    text::iniWithValue(content, section, key, value);
    if (isStorableName(section, "]") && isStorableName(key, "=") && isStorableValue(value)) {
        writeAndReadText(content, section, key, value);
        writeAndReadFile(content, section, key, value);
    }
    if (protocol::isApplicationKey(key)) {
        acceptSequence(content, key,
                       text::toInteger(value) < 0 ? 0 : static_cast<std::uint64_t>(text::toInteger(value)));
    }
    return 0;
}
