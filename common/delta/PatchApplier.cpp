/*
 * Rebuilds a file's new content from its old content and a patch, handing it out piece by piece.
 * applyPatch first has the header parsed and its sizes checked, so a patch for another old content
 * is refused before anything is written. Rebuild then reads steps from the control stream, and
 * each one draws on the diff stream plus the old content, then on the extra stream. The three
 * readers, the old cursor and the count of bytes written carry over from step to step, so a
 * Rebuild serves for one run. Pieces may already have been handed out when a later step fails.
 */
#include "common/delta/DeltaPatch.h"
#include "common/delta/XzStream.h"

#include <array>
#include <vector>

namespace qiwu::delta {
namespace {

constexpr std::size_t headerBytes = 8 + 5 * 8;
constexpr std::size_t pieceBytes = 256 * 1024;

// Starts from the last byte, as the first is the least significant. The cast to unsigned char
// keeps a byte of 0x80 or more from being sign-extended over the higher bits.
std::uint64_t u64At(const char* bytes) {
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) {
        value = value << 8 | static_cast<unsigned char>(bytes[i]);
    }
    return value;
}

struct Header {
    std::uint64_t oldSize;
    std::uint64_t newSize;
    std::uint64_t controlSize;
    std::uint64_t diffSize;
    std::uint64_t extraSize;
};

std::optional<Header> readHeader(PatchInput patch, PatchOutcome& failure) {
    std::array<char, headerBytes> bytes;
    const auto count = patch.file.readAt(0, bytes.data(), bytes.size());
    if (!count) {
        failure = PatchOutcome::ReadFailed;
        return std::nullopt;
    }
    // From here on the bytes were read, so every refusal below means a damaged or foreign patch.
    failure = PatchOutcome::Malformed;
    if (*count != bytes.size() || std::string_view(bytes.data(), patchMagic.size()) != patchMagic) {
        return std::nullopt;
    }
    const char* fields = bytes.data() + patchMagic.size();
    const Header header{u64At(fields), u64At(fields + 8), u64At(fields + 16), u64At(fields + 24),
                        u64At(fields + 32)};
    // Sizes that wrap around cannot add up to the patch's.
    const std::uint64_t body = patch.size - headerBytes;
    // Each size is compared with what is left of the body, never summed. With sizes 10, 20 and 30
    // the patch must be exactly 48 + 60 = 108 bytes.
    if (patch.size < headerBytes || header.controlSize > body ||
        header.diffSize > body - header.controlSize ||
        header.extraSize != body - header.controlSize - header.diffSize) {
        return std::nullopt;
    }
    return header;
}

// Writes the new content step by step; any step outside the old content or past the new size stops it.
class Rebuild {
public:
    Rebuild(PatchInput old, PatchInput patch, const Header& header,
            const std::function<bool(std::string_view)>& write)
        : m_old(old), m_newSize(header.newSize), m_write(write),
          m_control(patch.file, headerBytes, header.controlSize, controlWindowBytes),
          m_diff(patch.file, headerBytes + header.controlSize, header.diffSize, diffWindowBytes),
          m_extra(patch.file, headerBytes + header.controlSize + header.diffSize, header.extraSize,
                  extraWindowBytes),
          m_piece(pieceBytes), m_oldPiece(pieceBytes) {}

    PatchOutcome run() {
        bool first = true;
        while (m_written < m_newSize) {
            std::array<char, 24> step;
            if (!m_control.read(step)) {
                return streamFailure(m_control);
            }
            const std::uint64_t copy = u64At(step.data());
            const std::uint64_t insert = u64At(step.data() + 8);
            const std::uint64_t zigzag = u64At(step.data() + 16);
            // Undoes the zigzag coding: 0, 1, 2, 3 become 0, -1, 1, -2.
            const auto seek = static_cast<std::int64_t>(zigzag >> 1) ^ -static_cast<std::int64_t>(zigzag & 1);
            // The limits are written as subtractions so that huge values cannot wrap past them;
            // the cursor is compared with the old size before that difference is taken. An empty
            // step after the first is refused because it would let the loop turn without progress.
            if ((copy == 0 && insert == 0 && !first) || copy > m_newSize - m_written ||
                insert > m_newSize - m_written - copy || m_oldAt > m_old.size ||
                copy > m_old.size - m_oldAt) {
                return PatchOutcome::Malformed;
            }
            first = false;
            if (const auto outcome = copyWithDifferences(copy); outcome != PatchOutcome::Applied) {
                return outcome;
            }
            if (const auto outcome = insertExtra(insert); outcome != PatchOutcome::Applied) {
                return outcome;
            }
            // A cursor moved before the start or beyond the end is refused at the next copy.
            std::int64_t moved = 0;
            const bool inRange = !__builtin_add_overflow(static_cast<std::int64_t>(m_oldAt), seek, &moved) &&
                                 moved >= 0 && static_cast<std::uint64_t>(moved) <= m_old.size;
            // One past the size marks a bad cursor, which even a step that only inserts is refused
            // for. After the last step nobody looks at it. A cursor exactly at the size is valid,
            // but nothing can be copied from there.
            m_oldAt = inRange ? static_cast<std::uint64_t>(moved) : m_old.size + 1;
        }
        // Reached with all new bytes handed out, or at once when the new size is 0; a failure here
        // still denies Applied.
        for (XzReader* stream : {&m_control, &m_diff, &m_extra}) {
            if (!stream->finish()) {
                return streamFailure(*stream);
            }
        }
        return PatchOutcome::Applied;
    }

private:
    static PatchOutcome streamFailure(const XzReader& stream) {
        return stream.failure() == XzReader::Failure::ReadFailed ? PatchOutcome::ReadFailed
                                                                 : PatchOutcome::Malformed;
    }

    PatchOutcome copyWithDifferences(std::uint64_t length) {
        while (length > 0) {
            const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(length, pieceBytes));
            if (!m_diff.read({m_piece.data(), piece})) {
                return streamFailure(m_diff);
            }
            if (!readOld(piece)) {
                return PatchOutcome::ReadFailed;
            }
            for (std::size_t i = 0; i < piece; ++i) {
                // The sum wraps modulo 256, as the maker's difference did: old 250 and difference
                // 10 give 4.
                m_piece[i] = static_cast<char>(m_piece[i] + m_oldPiece[i]);
            }
            if (!emit(piece)) {
                return PatchOutcome::WriteFailed;
            }
            // The cursor ends up just past the copied bytes, which is where the step's seek counts
            // from.
            m_oldAt += piece;
            length -= piece;
        }
        return PatchOutcome::Applied;
    }

    PatchOutcome insertExtra(std::uint64_t length) {
        while (length > 0) {
            const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(length, pieceBytes));
            if (!m_extra.read({m_piece.data(), piece})) {
                return streamFailure(m_extra);
            }
            if (!emit(piece)) {
                return PatchOutcome::WriteFailed;
            }
            length -= piece;
        }
        return PatchOutcome::Applied;
    }

    bool readOld(std::size_t length) {
        for (std::size_t done = 0; done < length;) {
            const auto count = m_old.file.readAt(m_oldAt + done, m_oldPiece.data() + done, length - done);
            // A read may return less than asked, hence the loop. Zero bytes means the file ends
            // before its stated size, and going on would never finish.
            if (!count || *count == 0) {
                return false;
            }
            done += *count;
        }
        return true;
    }

    bool emit(std::size_t length) {
        m_written += length;
        return m_write({m_piece.data(), length});
    }

    PatchInput m_old;
    std::uint64_t m_newSize;
    // Held by reference, so the caller's function must outlive the run.
    const std::function<bool(std::string_view)>& m_write;
    XzReader m_control;
    XzReader m_diff;
    XzReader m_extra;
    std::vector<char> m_piece;
    std::vector<char> m_oldPiece;
    std::uint64_t m_written = 0;
    std::uint64_t m_oldAt = 0;
};

} // namespace

PatchOutcome applyPatch(PatchInput oldContent, PatchInput patch,
                        const std::function<bool(std::string_view)>& write) {
    PatchOutcome failure = PatchOutcome::Malformed;
    const auto header = readHeader(patch, failure);
    if (!header) {
        return failure;
    }
    if (header->oldSize != oldContent.size) {
        return PatchOutcome::Malformed;
    }
    return Rebuild(oldContent, patch, *header, write).run();
}

} // namespace qiwu::delta
