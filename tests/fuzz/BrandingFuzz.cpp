// The branding file "reg.ryx" as anyone may leave it beside the launcher: read without harm, and what
// the maker's tool composes reads back as the texts it was given.
#include "SettingsDefaults.h"
#include "common/protocol/BrandingFile.h"
#include "tests/fuzz/FuzzCheck.h"

#include <fuzzer/FuzzedDataProvider.h>

namespace {

using namespace qiwu;
using namespace qiwu::protocol;
using fuzz::require;

const BrandingKeys shippedKeys{state::compiled::brandingSeparator, state::compiled::brandingMarkerKey,
                               state::compiled::brandingKeySuffix};

// Bytes of other kinds pass without a check; what is asked of them is that the reader returns.
void readAnyFile(std::string_view bytes, const BrandingKeys& keys) {
    const BrandingContent content = readBrandingFile(bytes, keys);
    if (content.kind == BrandingContent::Kind::Missing) {
        require(isOversizedBrandingFile(bytes, keys), "only an oversized file counts as missing");
    }
}

void composeAndReadBack(FuzzedDataProvider& input) {
    BrandingKeys keys = shippedKeys;
    if (input.ConsumeBool()) {
        // A braced list is evaluated left to right, so the input bytes go to the three keys in
        // this order. When the input runs short the later keys come out shorter or empty, and the
        // composer has to cope with those too.
        keys = {input.ConsumeBytesAsString(7), input.ConsumeBytesAsString(4), input.ConsumeBytesAsString(6)};
    }
    BrandingTexts texts;
    for (text::Text* field : {&texts.supportContact, &texts.companyName, &texts.webSite, &texts.paymentUrl,
                              &texts.advertUrl, &texts.spareText}) {
        *field = input.ConsumeRandomLengthString(48);
    }
    // Random bytes would hardly ever spell the expected marker, so a coin toss supplies it and the
    // branch with texts is reached often.
    const text::Text marker =
        input.ConsumeBool() ? text::Text(brandingTextMarker) : input.ConsumeRandomLengthString(20);
    const ComposedBranding composed = composeBrandingFile(texts, marker, keys);
    // A refusal is a valid outcome for random texts and keys; there is nothing to read back then.
    if (!composed.ok()) {
        return;
    }
    const BrandingContent read = readBrandingFile(composed.bytes, keys);
    // The marker's content decides, not the coin toss above, since the random string may happen to
    // equal the real marker.
    if (text::asText(marker) == brandingTextMarker) {
        require(read.kind == BrandingContent::Kind::Texts, "a composed file carries texts");
        require(read.texts == texts, "a composed file reads back as its texts");
    } else {
        require(read.kind == BrandingContent::Kind::NoTexts, "another marker carries no texts");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = fuzz::bytesOf(data, size);
    readAnyFile(bytes, shippedKeys);
    FuzzedDataProvider input(data, size);
    composeAndReadBack(input);
    return 0;
}
