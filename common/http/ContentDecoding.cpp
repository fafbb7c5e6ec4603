#include "common/http/ContentDecoding.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

namespace qiwu::http {

namespace {

enum class Coding { Gzip, Zlib, RawDeflate };

enum class Inflated { Whole, NotDecodable, TooLarge };

// Owns one zlib inflate stream. zlib keeps a pointer back to the z_stream inside its state, so the
// object can be neither copied nor moved.
class Inflater {
public:
    explicit Inflater(Coding coding) {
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

    // Decodes the whole input into out, which must be one complete stream (or, for gzip, a series of
    // complete members, as gzip allows). Stops as soon as out would pass maxBytes.
    Inflated run(std::string_view input, Coding coding, std::uint64_t maxBytes, text::Bytes& out) {
        if (!m_ready) {
            return Inflated::NotDecodable;
        }
        std::array<unsigned char, 64 * 1024> buffer{};
        std::size_t offset = 0;
        for (;;) {
            // avail_in is 32 bits wide, so a very large body goes in pieces.
            if (m_stream.avail_in == 0 && offset < input.size()) {
                const std::size_t piece = std::min<std::size_t>(input.size() - offset, 1U << 30);
                m_stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data() + offset));
                m_stream.avail_in = static_cast<uInt>(piece);
                offset += piece;
            }
            m_stream.next_out = buffer.data();
            m_stream.avail_out = static_cast<uInt>(buffer.size());
            const int status = inflate(&m_stream, Z_NO_FLUSH);
            const std::size_t produced = buffer.size() - m_stream.avail_out;
            if (out.size() + produced > maxBytes) {
                return Inflated::TooLarge;
            }
            out.append(reinterpret_cast<const char*>(buffer.data()), produced);
            if (status == Z_STREAM_END) {
                const bool more = m_stream.avail_in > 0 || offset < input.size();
                if (coding != Coding::Gzip || !more) {
                    return Inflated::Whole;
                }
                if (inflateReset(&m_stream) != Z_OK) {
                    return Inflated::NotDecodable;
                }
            } else if (status == Z_BUF_ERROR) {
                // No progress possible: the input ended before the stream did.
                if (m_stream.avail_in == 0 && offset >= input.size()) {
                    return Inflated::NotDecodable;
                }
            } else if (status != Z_OK) {
                return Inflated::NotDecodable;
            }
        }
    }

private:
    z_stream m_stream{};
    bool m_ready = false;
};

Inflated inflateAs(std::string_view input, Coding coding, std::uint64_t maxBytes, text::Bytes& out) {
    Inflater inflater(coding);
    out.clear();
    return inflater.run(input, coding, maxBytes, out);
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
    case Inflated::TooLarge:
        return std::nullopt;
    case Inflated::NotDecodable:
        break;
    }
    return body;
}

} // namespace qiwu::http
