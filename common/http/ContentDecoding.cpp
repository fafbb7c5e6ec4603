#include "common/http/ContentDecoding.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qiwu::http {

namespace {

enum class Coding { Gzip, Zlib, RawDeflate };

enum class Inflated { Whole, Partial, NotDecodable, Refused };

using DecodedRun = StreamDecoder::Output;

// Owns one zlib inflate stream. zlib keeps a pointer back to the z_stream inside its state, so the
// object can be neither copied nor moved.
class Inflater {
public:
    explicit Inflater(Coding coding) : m_coding(coding) {
        const int windowBits = coding == Coding::Gzip ? 15 + 16 : coding == Coding::Zlib ? 15 : -15;
        m_ready = inflateInit2(&m_stream, windowBits) == Z_OK;
    }
    ~Inflater() {
        if (m_ready) {
            inflateEnd(&m_stream);
        }
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // Decodes the next piece of the coded body, handing each decoded run to out. Whole once the stream
    // has ended (gzip allows a series of members, so a later piece may begin another), Partial while it
    // needs more input, Refused when out refused a run.
    Inflated feed(std::string_view input, const DecodedRun& out) {
        if (!m_ready) {
            return Inflated::NotDecodable;
        }
        std::size_t offset = 0;
        for (;;) {
            // avail_in is 32 bits wide, so a very large body goes in pieces.
            if (m_stream.avail_in == 0) {
                if (offset == input.size()) {
                    return m_ended ? Inflated::Whole : Inflated::Partial;
                }
                const std::size_t piece = std::min<std::size_t>(input.size() - offset, 1U << 30);
                m_stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data() + offset));
                m_stream.avail_in = static_cast<uInt>(piece);
                offset += piece;
            }
            if (m_ended) {
                // Bytes after a zlib or bare deflate stream are passed over, as zlib itself does.
                if (m_coding != Coding::Gzip) {
                    m_stream.avail_in = 0;
                    return Inflated::Whole;
                }
                if (inflateReset(&m_stream) != Z_OK) {
                    return Inflated::NotDecodable;
                }
                m_ended = false;
            }
            m_stream.next_out = m_buffer.data();
            m_stream.avail_out = static_cast<uInt>(m_buffer.size());
            const int status = inflate(&m_stream, Z_NO_FLUSH);
            const std::size_t produced = m_buffer.size() - m_stream.avail_out;
            if (produced > 0 &&
                !out(std::string_view(reinterpret_cast<const char*>(m_buffer.data()), produced))) {
                return Inflated::Refused;
            }
            if (status == Z_STREAM_END) {
                m_ended = true;
            } else if (status == Z_BUF_ERROR) {
                // No progress possible: the input of this piece is used up.
                if (m_stream.avail_in > 0) {
                    return Inflated::NotDecodable;
                }
            } else if (status != Z_OK) {
                return Inflated::NotDecodable;
            }
        }
    }

private:
    z_stream m_stream{};
    Coding m_coding;
    bool m_ready = false;
    bool m_ended = false;
    std::array<unsigned char, 64 * 1024> m_buffer{};
};

// Appends each run to out while it stays within maxBytes.
DecodedRun cappedAppend(text::Bytes& out, std::uint64_t maxBytes) {
    return [&out, maxBytes](std::string_view run) {
        if (out.size() + run.size() > maxBytes) {
            return false;
        }
        out.append(run);
        return true;
    };
}

Inflated inflateAs(std::string_view input, Coding coding, std::uint64_t maxBytes, text::Bytes& out) {
    const auto inflater = std::make_unique<Inflater>(coding);
    out.clear();
    switch (inflater->feed(input, cappedAppend(out, maxBytes))) {
    case Inflated::Whole:
        return Inflated::Whole;
    case Inflated::Refused:
        return Inflated::Refused;
    case Inflated::Partial:
    case Inflated::NotDecodable:
        break;
    }
    return Inflated::NotDecodable;
}

Inflated undo(std::string_view body, std::string_view coding, std::uint64_t maxBytes, text::Bytes& out) {
    if (coding == "gzip" || coding == "x-gzip") {
        return inflateAs(body, Coding::Gzip, maxBytes, out);
    }
    if (coding == "deflate") {
        // "deflate" means a zlib stream, but some servers send bare deflate data under that name.
        const Inflated asZlib = inflateAs(body, Coding::Zlib, maxBytes, out);
        return asZlib == Inflated::NotDecodable ? inflateAs(body, Coding::RawDeflate, maxBytes, out) : asZlib;
    }
    return Inflated::NotDecodable;
}

std::vector<text::Text> contentCodings(std::string_view rawHeaders) {
    static constexpr std::string_view name = "content-encoding:";
    std::vector<text::Text> codings;
    for (const text::Text& line : text::split(rawHeaders, "\r\n")) {
        if (text::lower(text::left(line, static_cast<int>(name.size()))) != name) {
            continue;
        }
        for (const text::Text& token : text::split(line.substr(name.size()), ",")) {
            const text::Text coding = text::lower(text::trim(token));
            if (!coding.empty() && coding != "identity") {
                codings.push_back(coding);
            }
        }
    }
    return codings;
}

// The first two bytes of a zlib stream: compression method 8 (deflate) with a window of at most
// 32 KiB, and a check that makes them a multiple of 31. Bare deflate data rarely starts that way.
bool startsZlibStream(std::string_view head) {
    const auto first = static_cast<unsigned char>(head[0]);
    const auto second = static_cast<unsigned char>(head[1]);
    return (first & 0x0F) == 8 && (first >> 4) <= 7 && ((first << 8) | second) % 31 == 0;
}

} // namespace

std::optional<text::Bytes> decodeContent(text::Bytes body, std::string_view rawHeaders,
                                         std::uint64_t maxBytes) {
    const std::vector<text::Text> codings = contentCodings(rawHeaders);
    if (codings.size() > 1) {
        return std::nullopt;
    }
    if (codings.empty() || body.empty()) {
        return body;
    }
    text::Bytes decoded;
    switch (undo(body, codings.front(), maxBytes, decoded)) {
    case Inflated::Whole:
        return decoded;
    case Inflated::Refused:
        return std::nullopt;
    case Inflated::Partial:
    case Inflated::NotDecodable:
        break;
    }
    return body;
}

struct StreamDecoder::State {
    std::vector<text::Text> codings;
    std::uint64_t maxBytes = 0;
    std::uint64_t decoded = 0;
    std::unique_ptr<Inflater> inflater;
    // The first byte of a deflate body until the second tells a zlib stream from bare deflate data.
    text::Bytes head;
    bool fed = false;
    bool ended = false;
    bool failed = false;
};

StreamDecoder::StreamDecoder(std::string_view rawHeaders, std::uint64_t maxBytes)
    : m_state(std::make_unique<State>()) {
    m_state->codings = contentCodings(rawHeaders);
    m_state->maxBytes = maxBytes;
    if (m_state->codings.size() == 1 && (m_state->codings[0] == "gzip" || m_state->codings[0] == "x-gzip")) {
        m_state->inflater = std::make_unique<Inflater>(Coding::Gzip);
    }
}

StreamDecoder::~StreamDecoder() = default;

bool StreamDecoder::accepted() const {
    return m_state->codings.empty() || (m_state->codings.size() == 1 &&
                                        (m_state->inflater != nullptr || m_state->codings[0] == "deflate"));
}

bool StreamDecoder::coded() const {
    return !m_state->codings.empty();
}

bool StreamDecoder::feed(std::string_view piece, const Output& output) {
    State& state = *m_state;
    if (!coded()) {
        return output(piece);
    }
    // zlib's stream still points into the piece that failed.
    if (!accepted() || state.failed) {
        return false;
    }
    state.fed = state.fed || !piece.empty();
    if (!state.inflater) {
        state.head.append(piece);
        if (state.head.size() < 2) {
            return true;
        }
        state.inflater =
            std::make_unique<Inflater>(startsZlibStream(state.head) ? Coding::Zlib : Coding::RawDeflate);
        piece = state.head;
    }
    const Inflated inflated = state.inflater->feed(piece, [&state, &output](std::string_view run) {
        state.decoded += run.size();
        return state.decoded <= state.maxBytes && output(run);
    });
    state.head.clear();
    state.ended = inflated == Inflated::Whole;
    state.failed = inflated != Inflated::Whole && inflated != Inflated::Partial;
    return !state.failed;
}

bool StreamDecoder::complete() const {
    // An empty body stands for the empty content whatever its coding, as decodeContent takes it.
    return !coded() || m_state->ended || !m_state->fed;
}

} // namespace qiwu::http
