// The xz streams of a patch: compressed whole on the maker's side, read back piece by piece on the
// user's.
#pragma once

#include "common/os/FileSystem.h"
#include "common/text/TextOps.h"

#include <lzma.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace qiwu::delta {

// bytes as one xz stream whose window is at most windowBytes (and no larger than the bytes need, so a
// small stream costs its reader little); nothing when compression fails.
std::optional<text::Bytes> compressXz(std::string_view bytes, std::uint64_t windowBytes);

// One xz stream at [offset, offset + size) of a file, decoded on demand. A stream that asks for a
// window above windowBytes is refused rather than allocated.
class XzReader {
public:
    enum class Failure { None, Malformed, ReadFailed };

    XzReader(const os::ReadableFile& file, std::uint64_t offset, std::uint64_t size,
             std::uint64_t windowBytes);
    ~XzReader();
    XzReader(const XzReader&) = delete;
    XzReader& operator=(const XzReader&) = delete;

    // Fills out entirely; false when the stream ends first or fails (see failure()).
    bool read(std::span<char> out);
    // True when the stream ends exactly here and its compressed bytes are all used.
    bool finish();
    Failure failure() const { return m_failure; }

private:
    bool decode(std::span<char> out, lzma_action action, lzma_ret& status);

    const os::ReadableFile& m_file;
    std::uint64_t m_next;
    std::uint64_t m_end;
    lzma_stream m_stream = LZMA_STREAM_INIT;
    char m_input[64 * 1024];
    // The decoder said the stream ended; it must not be asked again.
    bool m_ended = false;
    Failure m_failure = Failure::None;
};

} // namespace qiwu::delta
