// The GBK text operations every reader builds on, on any bytes: searches land on whole characters,
// splits give the text back, paths lose their slashes, and command lines split as they were composed.
#include "common/os/Encoding.h"
#include "common/text/CommandLine.h"
#include "common/text/PercentEncoding.h"
#include "common/text/TextOps.h"
#include "tests/fuzz/FuzzCheck.h"

#include <fuzzer/FuzzedDataProvider.h>
#include <set>

namespace {

using namespace qiwu;
using fuzz::require;

// The byte offsets at which characters begin, counted from offset from.
std::set<std::size_t> characterStarts(std::string_view text, std::size_t from) {
    std::set<std::size_t> starts;
    // The offset to count from matters, as a GBK trail byte can also be a lead byte: B0 A1 B0 A1
    // has characters at 0 and 2 when read from 0, but at 1 and 3 when read from 1. The loop ends
    // only because a character's length is at least one.
    for (std::size_t i = from; i < text.size(); i += text::characterLength(text, i)) {
        starts.insert(i);
    }
    return starts;
}

text::Text joined(const text::TextList& pieces, std::string_view sep) {
    text::Text out;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        // The separator goes before each piece but the first, so an empty list gives an empty
        // text.
        out.append(i == 0 ? "" : sep).append(pieces[i]);
    }
    return out;
}

void search(std::string_view text, std::string_view target, int start, text::Case mode) {
    const int found = text::find(text, target, start, mode);
    if (found == -1 || target.empty()) {
        return;
    }
    // Found positions count from 1 and -1 means none, so a match at 3 lies at byte offset 2.
    const auto at = static_cast<std::size_t>(found - 1);
    // A start below 1 is taken as 1: both -1 and 0 give offset 0.
    const std::size_t from = static_cast<std::size_t>(std::max(start, 1) - 1);
    require(characterStarts(text, from).count(at) == 1, "a match begins on a character at or after start");
    const std::string_view matched = text.substr(at, target.size());
    require(mode == text::Case::Ignore ? text::lower(matched) == text::lower(target) : matched == target,
            "a match holds the target");

    // The last match is looked for by exact bytes, so it is checked in the sensitive mode alone.
    // The target is known to occur by now, which rules out -1.
    if (mode == text::Case::Sensitive) {
        const int last = text::findLast(text, target);
        require(last != -1 && text.rfind(target) == static_cast<std::size_t>(last - 1),
                "the last match is last");
    }
}

void splitAndJoin(std::string_view text, std::string_view sep) {
    if (sep.empty()) {
        return;
    }
    const text::Text back = joined(text::split(text, sep), sep);
    // Two results are accepted because a split may drop the empty piece after a final separator:
    // "a;b;" as "a" and "b" joins to "a;b" and needs one more ";".
    require(back == text || back + text::Text(sep) == text, "the pieces joined give the text");
    const text::Text bytesBack = joined(text::splitBytes(text, sep), sep);
    require(bytesBack == text || bytesBack + text::Text(sep) == text,
            "the byte pieces joined give the bytes");
}

void paths(std::string_view path) {
    const text::Text normal = text::normalisePath(path);
    // A plain byte search is enough here, since "/" lies below the range of GBK trail bytes. The
    // backslash is within that range, so the next check searches by characters and does not trip
    // over half of one.
    require(normal.find('/') == text::Text::npos, "a normalised path holds no slash");
    const text::Text stem = text::fileStem(path, text::Stem::Whole);
    require(text::find(stem, "\\") == -1, "a file's name holds no separator");
    require(text::find(text::fileStem(path, text::Stem::Cut), ".") == -1, "a cut stem holds no dot");
    text::parentFolder(path);
    text::folderOf(path);
}

// A program path as the system gives it (GBK, so no lone lead byte can take the closing quote) never
// holds a double quote; the arguments split as they would on their own.
void commandLine(std::string_view program, std::string_view arguments) {
    if (!fuzz::isGbkText(program) || program.find('"') != std::string_view::npos) {
        return;
    }
    // The expected list is built without the composer: the program as one element even if it holds
    // blanks, then the arguments split alone.
    text::TextList expected{text::Text(program)};
    for (text::Text& argument : text::splitCommandLine(arguments)) {
        expected.push_back(std::move(argument));
    }
    require(text::splitCommandLine(text::composeCommandLine(program, arguments)) == expected,
            "a composed command line splits into its program and arguments");
}

// The unreserved characters of RFC 3986, written as ranges because isalnum depends on the locale
// and must not be given a negative char.
bool isUnreserved(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

// The bytes a percent-encoded piece stands for; nothing when it holds anything but unreserved bytes and
// "%" with two upper-case hexadecimal digits.
std::optional<text::Bytes> percentDecoded(std::string_view encoded) {
    // A digit's place in this string is its value; lower-case digits are not found and make the
    // piece invalid.
    constexpr std::string_view digits = "0123456789ABCDEF";
    text::Bytes bytes;
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        if (isUnreserved(encoded[i])) {
            bytes += encoded[i];
            continue;
        }
        // An escape cut off by the end, such as "%4", counts as having no digits, and that carries
        // over to the low digit, so the one test below refuses it.
        const std::size_t high =
            i + 2 < encoded.size() ? digits.find(encoded[i + 1]) : std::string_view::npos;
        const std::size_t low =
            high != std::string_view::npos ? digits.find(encoded[i + 2]) : std::string_view::npos;
        if (encoded[i] != '%' || low == std::string_view::npos) {
            return std::nullopt;
        }
        // "%B0" gives 11 * 16 + 0 = 176, the byte B0. Skipping two here and one in the loop header
        // moves past the whole escape.
        bytes += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return bytes;
}

void encodings(std::string_view bytes) {
    require(percentDecoded(text::percentEncode(bytes)) == text::Bytes(bytes),
            "a percent-encoded piece holds only unreserved bytes and escapes, and decodes to its bytes");
    // The way back is asked only of bytes that convert; for others the refusal is the expected
    // result.
    if (const std::optional<std::string> utf8 = os::gbkToUtf8(bytes)) {
        require(os::utf8ToGbk(*utf8) == text::Text(bytes), "GBK reads back from its UTF-8");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const text::Text small = input.ConsumeRandomLengthString(8);
    // Reaches below the first position and, for short texts, beyond the end.
    const int start = input.ConsumeIntegralInRange(-1, 40);
    const text::Case mode = input.ConsumeBool() ? text::Case::Ignore : text::Case::Sensitive;
    // Takes all that is left, so the small text, the start and the mode must be drawn first.
    const text::Text whole = input.ConsumeRemainingBytesAsString();

    search(whole, small, start, mode);
    splitAndJoin(whole, small);
    paths(whole);
    commandLine(small, whole);
    // With the roles exchanged, long programs meet short arguments as well.
    commandLine(whole, small);
    encodings(whole);
    // From here on the results are dropped: these calls have to return on any bytes, whatever they
    // give.
    text::trim(whole);
    text::toInteger(whole);
    text::replaceAll(whole, small, "\\");
    text::blockBetween(whole, small, "]");
    text::textAfterMarker(whole, small, text::Occurrence::Last);
    text::textBeforeMarker(whole, small, text::Occurrence::First);
    text::middle(whole, start, static_cast<int>(small.size()));
    return 0;
}
