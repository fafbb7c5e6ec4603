// Signed manifests: garbage is refused without harm, a manifest signed here verifies with the facts it
// was signed with, and no edit of a signed manifest is accepted unless its signed part is still byte
// for byte the one that was signed. The key is made afresh for every run: findings are edit scripts
// over the manifests signed here, not manifests, so they replay under any key.
#include "common/protocol/ReleaseSigning.h"
#include "tests/fuzz/FuzzCheck.h"

#include <algorithm>
#include <fuzzer/FuzzedDataProvider.h>

namespace {

using namespace qiwu;
using namespace qiwu::protocol;
using fuzz::require;

// What signing gave for one manifest, kept so that later checks compare against it. The signed
// part is a copy taken from the verified manifest, so it is what the verifier itself covers, not a
// guess at where it begins and ends.
struct SignedSeed {
    text::Text plain;
    text::Text manifest;
    text::Text signedPart;
    ReleaseFacts facts;
};

// The public half of the key stands in keys, the list that verification takes; signing takes the
// key itself.
struct Signer {
    std::shared_ptr<const SigningKey> key;
    std::vector<PublicKey> keys;
    std::vector<SignedSeed> seeds;
};

// Needs the signer's key and keys set already, since it signs with the one and verifies with the
// other. The manifest is verified unedited, so a seed that does not pass stops the run before
// edits of it could mean anything.
SignedSeed signedSeed(const Signer& signer, std::string_view manifest, const ReleaseFacts& facts) {
    const Checked<text::Text> signedManifest = signManifest(manifest, facts, *signer.key);
    require(signedManifest.ok(), "the seed manifests sign");
    const std::optional<VerifiedManifest> verified = verifyManifest(signedManifest.value, signer.keys);
    require(verified.has_value(), "a seed manifest verifies");
    return {text::Text(manifest), signedManifest.value, text::Text(verified->signedPart), facts};
}

// Made once, on the first call, so all inputs of a process share one key and the same seeds.
const Signer& signer() {
    static const Signer made = [] {
        Signer s;
        // Key, public keys, seeds: each step reads what the one before it has set.
        s.key = SigningKey::generate().value;
        require(s.key != nullptr, "a key is made");
        s.keys = {s.key->publicKey()};
        const std::string sha256(64, 'a');
        s.seeds.push_back(signedSeed(s,
                                     "[v]1.2[/v]\r\n[w]Updating[/w]\r\n[up]\r\n"
                                     "pt|0123456789abcdef|http://u.example:8080/app/pt/platform|" +
                                         sha256 +
                                         "|5120\r\nimg\\a.png|fedcba9876543210|http://u.example:8080/"
                                         "app/pt/img/a.png|" +
                                         sha256 + "|7\r\n[/up]\r\n",
                                     {"pt", 1765700000, std::nullopt, std::nullopt}));
        // Both optional facts are set here, and the single entry stands on the line of its tags,
        // without digest and size.
        s.seeds.push_back(signedSeed(s,
                                     "[v]1.0[/v]\r\n[w][/w]\r\n[up]up.ryx|0123456789abcdef|"
                                     "http://u.example:8080/app/up/up.ryx[/up]\r\n",
                                     {"up", 7, 1798761600, FileCheck{sha256, 4096}}));
        // An expiry of 0 is present, unlike the absent one of the first seed, and must come back
        // so.
        s.seeds.push_back(
            signedSeed(s, "[up]\r\nnotes.ryx|0123456789abcdef|http://u.example/a/notes.ryx\r\n[/up]\r\n",
                       {"notes", 0, std::int64_t{0}, std::nullopt}));
        return s;
    }();
    return made;
}

// Edits a copy of a signed manifest as the input says: bytes overwritten, inserted, erased, moved
// or appended.
text::Text edited(FuzzedDataProvider& input, text::Text manifest) {
    const int edits = input.ConsumeIntegralInRange(1, 8);
    for (int i = 0; i < edits && input.remaining_bytes() > 0; ++i) {
        // The end itself may be drawn: inserting there appends and erasing there removes nothing,
        // but overwriting needs the check below.
        const std::size_t at = input.ConsumeIntegralInRange<std::size_t>(0, manifest.size());
        switch (input.ConsumeIntegralInRange(0, 4)) {
        case 0:
            if (at < manifest.size()) {
                manifest[at] = input.ConsumeIntegral<char>();
            }
            break;
        case 1:
            manifest.insert(at, input.ConsumeRandomLengthString(16));
            break;
        case 2:
            manifest.erase(at, input.ConsumeIntegralInRange<std::size_t>(1, 16));
            break;
        case 3: {
            const std::size_t from = input.ConsumeIntegralInRange<std::size_t>(0, manifest.size());
            // The piece is copied out before the insertion, so it may overlap the target. It also
            // stays where it was: a block can come to stand twice.
            manifest.insert(at, manifest.substr(from, input.ConsumeIntegralInRange<std::size_t>(1, 64)));
            break;
        }
        default:
            manifest.append(input.ConsumeRandomLengthString(64));
            break;
        }
    }
    return manifest;
}

// Acceptance alone is no failure, since edits may cancel out, change nothing or fall outside the
// signed part. Empty input draws one edit but the loop never enters, so the seed goes through
// unchanged.
void refuseEdits(FuzzedDataProvider& input) {
    const Signer& s = signer();
    const SignedSeed& seed = s.seeds[input.ConsumeIntegralInRange<std::size_t>(0, s.seeds.size() - 1)];
    const text::Text manifest = edited(input, seed.manifest);
    if (const std::optional<VerifiedManifest> verified = verifyManifest(manifest, s.keys)) {
        require(verified->signedPart == seed.signedPart, "an accepted edit leaves the signed part as signed");
        require(verified->facts == seed.facts, "an accepted edit states the facts as signed");
    }
}

// Any facts the release tool may be given: either they sign and verify as given, or signing refuses.
void signAndVerify(FuzzedDataProvider& input) {
    const Signer& s = signer();
    ReleaseFacts facts{input.ConsumeRandomLengthString(8), input.ConsumeIntegral<std::uint64_t>()};
    if (input.ConsumeBool()) {
        facts.expiresAt = input.ConsumeIntegral<std::int64_t>();
    }
    if (input.ConsumeBool()) {
        facts.updaterFile = FileCheck{std::string(64, '0'), input.ConsumeIntegral<std::uint64_t>()};
    }
    // The plain text is that of the first seed throughout; only the facts vary, with negative and
    // long past expiries among them. Verification is given no time, so these must verify too.
    const Checked<text::Text> signedManifest = signManifest(s.seeds[0].plain, facts, *s.key);
    if (signedManifest.ok()) {
        const std::optional<VerifiedManifest> verified = verifyManifest(signedManifest.value, s.keys);
        require(verified.has_value(), "a manifest signed here verifies");
        require(verified->facts == facts, "a signed manifest states the facts it was signed with");
    }
}

void readAnyBody(std::string_view body) {
    const Signer& s = signer();
    if (const std::optional<VerifiedManifest> verified = verifyManifest(body, s.keys)) {
        require(std::any_of(s.seeds.begin(), s.seeds.end(),
                            [&](const SignedSeed& seed) { return seed.signedPart == verified->signedPart; }),
                "only manifests signed here verify");
    }
    // The results are dropped: these calls only have to get through any bytes.
    judgeManifest(body, s.keys, "pt", 1, 0);
    parsePublicKeys(body);
    configuredReleaseKeys(body);
    if (const std::optional<std::int64_t> time = parseUtcTime(body)) {
        require(parseUtcTime(formatUtcTime(*time)) == time, "a time reads back as written");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    readAnyBody(fuzz::bytesOf(data, size));
    // Each provider starts on the whole input, so what one check consumes does not shift what the
    // other reads.
    FuzzedDataProvider edits(data, size);
    refuseEdits(edits);
    FuzzedDataProvider facts(data, size);
    signAndVerify(facts);
    return 0;
}
