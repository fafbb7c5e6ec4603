/*
 * Turns a signed manifest body into one signed anew with the given key. The body is parsed first,
 * and its signature is checked when it names that same key. Then the lines to replace are built
 * from the clock, the old sequence and the requested changes, and protocol::resignManifest puts
 * them into the parsed form. Notes gather along the way, but a failure returns only its error
 * text, so they reach the caller only with a finished manifest.
 */
#include "tools/ReleaseResign.h"

#include "common/os/Encoding.h"

#include <algorithm>
#include <limits>

namespace qiwu::tools {

namespace {

// The block's lines that this version does not know, as "name=value".
std::vector<std::string> unknownLines(const protocol::SignedForm& form) {
    std::vector<std::string> lines;
    for (const auto& [name, value] : form.block) {
        if (!protocol::isKnownSignedLine(name)) {
            lines.push_back(std::string(name) + "=" + std::string(value));
        }
    }
    return lines;
}

} // namespace

Checked<Resigned> resignRelease(std::string_view body, const protocol::SigningKey& key,
                                const ResignChanges& changes, std::int64_t now) {
    const std::optional<protocol::SignedForm> form = protocol::readSignedForm(body);
    if (!form) {
        return {{}, "it is not a signed manifest; sign it with --key when you write it"};
    }
    Resigned resigned;
    const std::string newKey = protocol::keyId(key.publicKey());
    if (form->keyId == newKey) {
        // Signed anew, a manifest someone changed after it was signed would carry the maker's
        // signature.
        if (!protocol::signatureVerifies(*form, key.publicKey())) {
            return {{},
                    "its signature does not verify under the key " + newKey +
                        ": it was changed after it was signed; write it afresh"};
        }
    } else {
        resigned.notes.push_back("it was signed with the key " + form->keyId + " and is now signed with " +
                                 newKey +
                                 " (a key change): only programs that trust the new key accept "
                                 "it, and the old signature was not checked");
    }
    for (const std::string& line : unknownLines(*form)) {
        resigned.notes.push_back("the signed block's line \"" + line + "\" is kept as it was");
    }

    const std::uint64_t old = form->facts.sequence;
    // Checked before the addition below: old + 1 would wrap to 0, and the clock's far lower value
    // would then become the sequence.
    if (old == std::numeric_limits<std::uint64_t>::max()) {
        return {{}, "its sequence " + std::to_string(old) + " cannot count higher"};
    }
    // The result is above old even when the clock lags: old 1500 gives 1501 at now 1000, but 2000
    // at now 2000. A negative now counts as 0, since the cast would otherwise make it a huge
    // sequence.
    const std::uint64_t sequence =
        std::max(static_cast<std::uint64_t>(std::max<std::int64_t>(now, 0)), old + 1);
    const std::string sequenceText = std::to_string(sequence);
    const std::string expiresText = protocol::formatUtcTime(changes.expiresAt);
    std::vector<protocol::SignedBlockLine> lines = {{protocol::sequenceLineName, sequenceText},
                                                    {protocol::expiresLineName, expiresText}};
    // The 0 for an absent share is a mere filler: both uses of this text are skipped unless a
    // share was given.
    const std::string rolloutText = std::to_string(changes.rolloutPercent.value_or(0));
    if (changes.rolloutPercent) {
        // A release for everyone carries no share, as when it is written: updaters that know no
        // rollout read it.
        const bool full = *changes.rolloutPercent >= protocol::fullRollout;
        lines.push_back(
            {protocol::rolloutLineName, full ? std::string_view() : std::string_view(rolloutText)});
    }
    Checked<text::Text> manifest = protocol::resignManifest(*form, lines, key);
    if (!manifest.ok()) {
        return {{}, manifest.error};
    }
    resigned.manifest = std::move(manifest.value);
    // The unit name is GBK in the manifest and is shown as UTF-8; bytes that do not convert are
    // shown as they are.
    resigned.summary = "the unit \"" + os::gbkToUtf8(form->facts.unit).value_or(form->facts.unit) +
                       "\", sequence " + std::to_string(old) + " -> " + sequenceText + ", expires " +
                       expiresText;
    if (changes.rolloutPercent) {
        resigned.summary +=
            ", rollout " + std::to_string(form->facts.rolloutPercent) + " % -> " + rolloutText + " %";
    }
    return {std::move(resigned), {}};
}

} // namespace qiwu::tools
