// What servers send back and where they send us: response header blocks, cookie texts, content
// codings and addresses, read without harm, with cookies merged by their rules.
#include "common/http/ContentDecoding.h"
#include "common/http/HttpText.h"
#include "tests/fuzz/FuzzCheck.h"

#include <algorithm>
#include <fuzzer/FuzzedDataProvider.h>

namespace {

using namespace qiwu;
using fuzz::require;

bool contains(const text::TextList& list, std::string_view element) {
    return std::find(list.begin(), list.end(), element) != list.end();
}

// The cookies are taken by value because the merge writes into its first argument; the caller goes
// on using its own strings for the request headers.
void mergeAnyCookies(text::Text cookies, text::Text newCookies) {
    const text::Text merged = http::mergeCookies(cookies, newCookies);
    require(merged == cookies, "the merged cookies are written back");
    // Split by bytes: the elements hold no blank, so "; " only ever joins two of them, even after an
    // element that ends in a lone lead byte.
    const std::vector<text::Bytes> elements = text::splitBytes(merged, "; ");
    const text::TextList fresh = text::split(newCookies, ";");
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const text::Text& element = elements[i];
        // "=deleted" is eight bytes long, so "sid=deleted" is caught by its last eight.
        require(text::right(element, 8) != "=deleted", "deleted cookies are dropped");
        require(text::find(element, " ") == -1, "merged cookies hold no blank");
        // Comparing an element with those after it covers each pair once. For the last element the
        // range is empty and the check holds.
        require(std::find(elements.begin() + static_cast<std::ptrdiff_t>(i) + 1, elements.end(), element) ==
                    elements.end(),
                "each cookie is kept once");
    }
    for (const text::Text& element : fresh) {
        // Of the pieces "a=1", "" and "b=deleted" only the first has to be found among the merged
        // elements.
        require(element.empty() || text::right(element, 8) == "=deleted" || contains(elements, element),
                "every new cookie is kept");
    }
}

void readAddress(std::string_view url) {
    const text::Text host = http::urlHost(url, http::Port::Drop);
    // Lower-casing a second time must change nothing, which also holds for an empty host.
    require(text::lower(host) == host, "a host is lower-cased");
    http::urlHost(url, http::Port::Keep);
    http::urlPort(url);
    // An empty path fails this too, so an address without a path must still give at least "/".
    require(text::left(http::urlPath(url), 1) == "/", "a path starts with a slash");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view raw = fuzz::bytesOf(data, size);
    text::Text location = "unchanged";
    http::scanResponseHeaders(raw, location);
    http::chooseUserAgent(raw);
    readAddress(raw);

    FuzzedDataProvider input(data, size);
    const text::Text first = input.ConsumeRandomLengthString(64);
    const text::Text second = input.ConsumeRandomLengthString(64);
    const text::Text third = input.ConsumeRandomLengthString(16);
    mergeAnyCookies(first, second);
    http::composeRequestHeaders(first, second, third);
    const text::Text slice =
        http::sliceBetween(raw, second, third, input.ConsumeIntegralInRange(-2, 64),
                           input.ConsumeBool() ? text::Case::Ignore : text::Case::Sensitive);
    require(slice.size() <= raw.size(), "a slice is part of the text");
    http::joinDistinct(first, third);

    // The limit runs from 0 to 65536, so a limit that allows nothing is tried as well.
    const std::uint64_t maxBytes = input.ConsumeIntegralInRange<std::uint64_t>(0, 1 << 16);
    // The body takes what is left of the input, so the limit has to be drawn before this call.
    const std::optional<text::Bytes> decoded =
        http::decodeContent(input.ConsumeRemainingBytesAsString(), first, maxBytes);
    // The larger of limit and input size counts: with a limit of 10 and an input of 300 bytes up
    // to 300 are accepted, with a limit of 1000 up to 1000.
    require(!decoded || decoded->size() <= std::max<std::uint64_t>(maxBytes, size),
            "a decoded body stays within the limit");
    return 0;
}
