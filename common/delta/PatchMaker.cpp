// The maker's side of a patch: a suffix array over the old content finds, for each place in the new
// content, the longest stretch that the old content holds; stretches that match for the most part are
// taken as copies with differences, the rest is inserted as it stands.
#include "common/delta/DeltaPatch.h"
#include "common/delta/XzStream.h"

#include <divsufsort.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace qiwu::delta {
namespace {

using Offset = std::int64_t;

// Matches are looked for this far at a time: a longer one is found again as its continuation, and a
// bound keeps long runs of equal bytes (padding, zeros) from making the search quadratic.
constexpr std::size_t longestMatchLooked = 64 * 1024;

// Where the old content holds the longest prefix of a stretch of the new.
struct Match {
    Offset oldAt = 0;
    Offset length = 0;
};

class OldIndex {
public:
    explicit OldIndex(std::string_view old) : m_old(old), m_suffixes(old.size()) {
        if (!old.empty()) {
            divsufsort(reinterpret_cast<const sauchar_t*>(old.data()), m_suffixes.data(),
                       static_cast<saidx_t>(old.size()));
        }
    }

    bool built() const { return m_old.empty() || !m_suffixes.empty(); }

    // The longest prefix of wanted found in the old content: the suffixes are sorted, so it starts one
    // of the two suffixes between which wanted would be sorted.
    Match longest(std::string_view wanted) const {
        if (m_suffixes.empty()) {
            return {};
        }
        std::size_t below = 0;
        std::size_t above = m_suffixes.size();
        while (above - below > 1) {
            const std::size_t middle = below + (above - below) / 2;
            if (m_old.substr(static_cast<std::size_t>(m_suffixes[middle])) < wanted) {
                below = middle;
            } else {
                above = middle;
            }
        }
        Match best;
        for (const std::size_t candidate : {below, above}) {
            if (candidate >= m_suffixes.size()) {
                continue;
            }
            const Offset at = m_suffixes[candidate];
            const Offset length = commonPrefix(m_old.substr(static_cast<std::size_t>(at)), wanted);
            if (length > best.length) {
                best = {at, length};
            }
        }
        return best;
    }

private:
    static Offset commonPrefix(std::string_view a, std::string_view b) {
        const auto [ia, ib] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
        return ia - a.begin();
    }

    std::string_view m_old;
    std::vector<saidx_t> m_suffixes;
};

class PatchStreams {
public:
    PatchStreams(std::string_view old, std::string_view updated) : m_old(old), m_new(updated) {}

    // A step: copy `copy` bytes from oldAt with differences, insert the new bytes up to nextNewAt,
    // then go on in the old content at nextOldAt.
    void step(Offset newAt, Offset oldAt, Offset copy, Offset nextNewAt, Offset nextOldAt) {
        for (Offset i = 0; i < copy; ++i) {
            m_diff.push_back(static_cast<char>(m_new[newAt + i] - m_old[oldAt + i]));
        }
        m_extra.append(m_new.substr(newAt + copy, nextNewAt - (newAt + copy)));
        const Offset insert = nextNewAt - (newAt + copy);
        const Offset seek = nextOldAt - (oldAt + copy);
        if (copy == 0 && insert == 0 && m_steps > 0) {
            // Nothing written: the move joins the previous step's, so that every step but the first
            // writes something and a reader can bound its work by the new size.
            m_pendingSeek += seek;
            return;
        }
        flushStep();
        m_copy = copy;
        m_insert = insert;
        m_pendingSeek = seek;
        ++m_steps;
    }

    std::optional<text::Bytes> finish(std::uint64_t oldSize, std::uint64_t newSize) {
        flushStep();
        const auto control = compressXz(m_control, controlWindowBytes);
        const auto diff = compressXz(m_diff, diffWindowBytes);
        const auto extra = compressXz(m_extra, extraWindowBytes);
        if (!control || !diff || !extra) {
            return std::nullopt;
        }
        text::Bytes patch(patchMagic);
        for (const std::uint64_t value : {oldSize, newSize, std::uint64_t{control->size()},
                                          std::uint64_t{diff->size()}, std::uint64_t{extra->size()}}) {
            appendU64(patch, value);
        }
        return patch + *control + *diff + *extra;
    }

private:
    static void appendU64(text::Bytes& to, std::uint64_t value) {
        for (int i = 0; i < 8; ++i) {
            to.push_back(static_cast<char>(value >> (8 * i)));
        }
    }

    void flushStep() {
        if (m_steps == 0 || m_flushed == m_steps) {
            return;
        }
        appendU64(m_control, static_cast<std::uint64_t>(m_copy));
        appendU64(m_control, static_cast<std::uint64_t>(m_insert));
        appendU64(m_control, (static_cast<std::uint64_t>(m_pendingSeek) << 1) ^
                                 static_cast<std::uint64_t>(m_pendingSeek >> 63));
        m_flushed = m_steps;
    }

    std::string_view m_old;
    std::string_view m_new;
    text::Bytes m_control;
    text::Bytes m_diff;
    text::Bytes m_extra;
    Offset m_copy = 0;
    Offset m_insert = 0;
    Offset m_pendingSeek = 0;
    std::size_t m_steps = 0;
    std::size_t m_flushed = 0;
};

// How far a copy from oldAt with differences pays: the length that most exceeds twice its
// mismatches, scanning forward from the start of a stretch...
Offset forwardExtent(std::string_view old, std::string_view updated, Offset newAt, Offset oldAt,
                     Offset newEnd) {
    Offset matches = 0;
    Offset bestScore = 0;
    Offset best = 0;
    for (Offset i = 0; newAt + i < newEnd && oldAt + i < static_cast<Offset>(old.size());) {
        matches += old[oldAt + i] == updated[newAt + i];
        ++i;
        if (matches * 2 - i > bestScore * 2 - best) {
            bestScore = matches;
            best = i;
        }
    }
    return best;
}

// ... and backward from the start of the next exact match.
Offset backwardExtent(std::string_view old, std::string_view updated, Offset newAt, Offset oldAt,
                      Offset newStart) {
    Offset matches = 0;
    Offset bestScore = 0;
    Offset best = 0;
    for (Offset i = 1; newAt - i >= newStart && oldAt - i >= 0; ++i) {
        matches += old[oldAt - i] == updated[newAt - i];
        if (matches * 2 - i > bestScore * 2 - best) {
            bestScore = matches;
            best = i;
        }
    }
    return best;
}

} // namespace

std::optional<text::Bytes> makePatch(std::string_view old, std::string_view updated) {
    if (old.size() >= static_cast<std::size_t>(std::numeric_limits<saidx_t>::max())) {
        return std::nullopt;
    }
    const OldIndex index(old);
    PatchStreams streams(old, updated);
    const auto oldSize = static_cast<Offset>(old.size());
    const auto newSize = static_cast<Offset>(updated.size());
    const auto oldByteAt = [&](Offset at) { return at >= 0 && at < oldSize ? old[at] : '\0'; };

    // The stretch written last ends at (lastNew, lastOld); lastShift is where the old content stood
    // against the new one for the last match, so that a stretch that still matches at that shift
    // (code that kept its place) is not cut up by slightly longer matches elsewhere.
    Offset lastNew = 0;
    Offset lastOld = 0;
    Offset lastShift = 0;
    Offset scan = 0;
    Match match;
    while (scan < newSize) {
        Offset sameShiftMatches = 0;
        Offset counted = scan += match.length;
        for (; scan < newSize; ++scan) {
            match = index.longest(updated.substr(scan, longestMatchLooked));
            for (; counted < scan + match.length; ++counted) {
                sameShiftMatches += oldByteAt(counted + lastShift) == updated[counted];
            }
            if ((match.length == sameShiftMatches && match.length != 0) ||
                match.length > sameShiftMatches + 8) {
                break;
            }
            sameShiftMatches -= oldByteAt(scan + lastShift) == updated[scan];
        }
        if (match.length == sameShiftMatches && scan != newSize) {
            continue;
        }
        Offset forward = forwardExtent(old, updated, lastNew, lastOld, scan);
        Offset backward = scan < newSize ? backwardExtent(old, updated, scan, match.oldAt, lastNew) : 0;
        if (lastNew + forward > scan - backward) {
            // The two copies overlap: split the overlap where the forward one stops paying.
            const Offset overlap = lastNew + forward - (scan - backward);
            Offset score = 0;
            Offset bestScore = 0;
            Offset split = 0;
            for (Offset i = 0; i < overlap; ++i) {
                score += updated[lastNew + forward - overlap + i] == old[lastOld + forward - overlap + i];
                score -= updated[scan - backward + i] == old[match.oldAt - backward + i];
                if (score > bestScore) {
                    bestScore = score;
                    split = i + 1;
                }
            }
            forward += split - overlap;
            backward -= split;
        }
        streams.step(lastNew, lastOld, forward, scan - backward, match.oldAt - backward);
        lastNew = scan - backward;
        lastOld = match.oldAt - backward;
        lastShift = match.oldAt - scan;
    }
    return streams.finish(old.size(), updated.size());
}

} // namespace qiwu::delta
