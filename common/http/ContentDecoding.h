// Undoing the content coding (gzip or deflate) that a server applied to a response body.
#pragma once

#include "common/text/TextOps.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace qiwu::http {

// The body as it was before the content coding that the Content-Encoding lines of the raw response
// header block name. The body comes back unchanged when the block names none (identity aside), names
// one other than gzip, x-gzip or deflate, or when the body does not decode, so that nothing is lost
// that the server sent. Empty, a failed response, when the block names more than one coding or the
// decoded body would hold more than maxBytes: a few hundred bytes coded over and over can stand for
// gigabytes.
// Takes the body by value: when there is nothing to undo it is handed back without a copy.
std::optional<text::Bytes> decodeContent(text::Bytes body, std::string_view rawHeaders,
                                         std::uint64_t maxBytes);

// Undoes the content coding of a body that comes in pieces and is never held whole: a file streamed
// to disk. Stricter than decodeContent, since the caller keeps the content: a coding it cannot undo,
// or a body that does not decode, fails rather than being passed on as sent.
class StreamDecoder {
public:
    using Output = std::function<bool(std::string_view content)>;

    // For the Content-Encoding lines of rawHeaders; the content may hold at most maxBytes.
    StreamDecoder(std::string_view rawHeaders, std::uint64_t maxBytes);
    ~StreamDecoder();
    StreamDecoder(const StreamDecoder&) = delete;
    StreamDecoder& operator=(const StreamDecoder&) = delete;

    // False when the block names more than one coding, or one other than gzip, x-gzip or deflate.
    bool accepted() const;
    // True when the block names a coding, so that the bytes on the wire are not the content's.
    bool coded() const;
    // Hands the content that piece carries to output (piece itself when there is no coding). False
    // when it does not decode, output refuses, or the content passes maxBytes.
    bool feed(std::string_view piece, const Output& output);
    // True when the body is complete as a coded stream: a coded body cut short does not decode.
    bool complete() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace qiwu::http
