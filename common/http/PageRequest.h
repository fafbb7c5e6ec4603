// One HTTP or HTTPS request through the system's internet client, returning the response body. The
// updater and the bootstrap fetch the update manifests with it.
#pragma once

#include "common/text/TextOps.h"

#include <chrono>
#include <cstdint>
#include <optional>

namespace qiwu::http {

enum class Redirects { Follow, Return };

// What one page may cost. The defaults are those of the update manifests, which are a few kilobytes.
struct PageLimits {
    // The body, counted as it comes over the wire and again after its content coding is undone.
    std::uint64_t maxBodyBytes = 1024 * 1024;
    // The whole request, name lookup and connecting included, to the last body byte.
    std::chrono::milliseconds deadline = std::chrono::seconds(60);
};

// Sends one request to url ("http://", "https://" or no scheme) and returns the response body, empty
// when the request could not be opened. Optional parameters may be left out (nullptr for the caller's
// variables); what would be written to a left-out variable is dropped.
//
// - method: 1 sends POST, anything else GET; any value but 0 sends a body: postBytes, or when that is
//   empty the bytes of postText (then written back to postBytes).
// - cookies: supplied when it points to an optional that holds a text, even an empty one. Then the
//   request carries a Cookie line with that text (none when it is empty), the client's own cookie
//   store is left out, and afterwards the text becomes the merge with the cookies the response set.
//   Not supplied, the client's cookie store applies.
// - returnedCookies receives the Set-Cookie values, joined by "; " (by ";" when cookies is supplied).
// - headers: extra request lines separated by "\r\n"; receives the complete header text sent.
// - location: receives the Location value of the response; when it is still empty afterwards, the raw
//   response header block.
// - redirects: Return gives back a redirect response instead of following it.
// - proxy: supplied (even empty) sends through the HTTP proxy "host:port"; otherwise the system's
//   proxy (the "proxy" setting, else the environment's).
// - responseHeaders receives the raw response header block, or 5000 spaces when there was no response
//   or the block needs more than 5000 bytes.
// - limits: a body past limits.maxBodyBytes, a response that names more than one content coding, and
//   a request still running at limits.deadline fail: the body comes back empty, the other variables
//   as the response head left them. A transfer cut off in another way keeps the bytes that arrived.
//
// The status code is not looked at; an error page comes back like any other body. A body sent with a
// gzip or deflate content coding comes back decoded. Never throws: a failed allocation is a failed
// request, with empty bytes.
text::Bytes requestPage(std::string_view url, int method = 0, std::string_view postText = {},
                        std::optional<text::Text>* cookies = nullptr, text::Text* returnedCookies = nullptr,
                        text::Text* headers = nullptr, text::Text* location = nullptr,
                        Redirects redirects = Redirects::Follow, text::Bytes* postBytes = nullptr,
                        std::optional<std::string_view> proxy = std::nullopt,
                        text::Text* responseHeaders = nullptr, const PageLimits& limits = {});

} // namespace qiwu::http
