/*
 * Compresses a buffer into one xz stream in a single call, and decodes such a stream piece by
 * piece from a range of a file. Both read and finish go through decode, which refills m_input from
 * the file while liblzma writes straight into the caller's buffer. The first failure stays in
 * m_failure and makes later calls return false, so content is read in order and finish comes last.
 */
#include "common/delta/XzStream.h"

#include <algorithm>
#include <bit>

namespace qiwu::delta {

std::optional<text::Bytes> compressXz(std::string_view bytes, std::uint64_t windowBytes) {
    lzma_options_lzma options;
    if (lzma_lzma_preset(&options, 9 | LZMA_PRESET_EXTREME)) {
        return std::nullopt;
    }
    // 5000 bytes give a window of 8192, and 10 bytes give LZMA_DICT_SIZE_MIN (4096), unless
    // windowBytes is smaller.
    const std::uint64_t needed = std::bit_ceil(std::max<std::uint64_t>(bytes.size(), LZMA_DICT_SIZE_MIN));
    options.dict_size = static_cast<std::uint32_t>(std::min(needed, windowBytes));
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};

    text::Bytes out(lzma_stream_buffer_bound(bytes.size()), '\0');
    std::size_t written = 0;
    // CRC32 finds a damaged stream before its bytes are used; the result's SHA-256 is the real check.
    if (lzma_stream_buffer_encode(const_cast<lzma_filter*>(filters), LZMA_CHECK_CRC32, nullptr,
                                  reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
                                  reinterpret_cast<std::uint8_t*>(out.data()), &written,
                                  out.size()) != LZMA_OK) {
        return std::nullopt;
    }
    out.resize(written);
    return out;
}

XzReader::XzReader(const os::ReadableFile& file, std::uint64_t offset, std::uint64_t size,
                   std::uint64_t windowBytes)
    : m_file(file), m_next(offset), m_end(offset + size) {
    // The decoder's own tables come on top of the window.
    if (lzma_stream_decoder(&m_stream, windowBytes + (1u << 20), 0) != LZMA_OK) {
        m_failure = Failure::Malformed;
    }
}

XzReader::~XzReader() {
    lzma_end(&m_stream);
}

bool XzReader::decode(std::span<char> out, lzma_action action, lzma_ret& status) {
    m_stream.next_out = reinterpret_cast<std::uint8_t*>(out.data());
    m_stream.avail_out = out.size();
    if (m_ended) {
        status = LZMA_STREAM_END;
        return true;
    }
    while (m_stream.avail_out > 0) {
        // Refill only once the decoder has drained m_input, since reading overwrites it.
        if (m_stream.avail_in == 0 && m_next < m_end) {
            const auto count = m_file.readAt(
                m_next, m_input,
                static_cast<std::size_t>(std::min<std::uint64_t>(sizeof m_input, m_end - m_next)));
            // Zero bytes before m_end means the file is shorter than the range promised.
            if (!count || *count == 0) {
                m_failure = Failure::ReadFailed;
                return false;
            }
            m_next += *count;
            m_stream.next_in = reinterpret_cast<const std::uint8_t*>(m_input);
            m_stream.avail_in = *count;
        }
        // Past the stream's last byte only LZMA_FINISH lets the decoder say that it ended too soon.
        status = lzma_code(&m_stream, m_next == m_end && m_stream.avail_in == 0 ? LZMA_FINISH : action);
        if (status != LZMA_OK) {
            m_ended = status == LZMA_STREAM_END;
            return m_ended;
        }
    }
    return true;
}

bool XzReader::read(std::span<char> out) {
    if (m_failure != Failure::None) {
        return false;
    }
    lzma_ret status = LZMA_OK;
    // decode also returns true when the stream ends early, so space left in out is what reveals a
    // short stream.
    if (!decode(out, LZMA_RUN, status) || m_stream.avail_out > 0) {
        if (m_failure == Failure::None) {
            m_failure = Failure::Malformed;
        }
        return false;
    }
    return true;
}

bool XzReader::finish() {
    if (m_failure != Failure::None) {
        return false;
    }
    // The last read can fill its buffer before the decoder has consumed the stream's footer.
    // Offering one more byte makes it go on to the end, and avail_out still at 1 proves that no
    // content was left.
    char extra;
    lzma_ret status = LZMA_OK;
    const bool decoded = decode({&extra, 1}, LZMA_RUN, status);
    if (decoded && status == LZMA_STREAM_END && m_stream.avail_out == 1 && m_stream.avail_in == 0 &&
        m_next == m_end) {
        return true;
    }
    if (m_failure == Failure::None) {
        m_failure = Failure::Malformed;
    }
    return false;
}

} // namespace qiwu::delta
