// The pure text side of the HTTP client: splitting a URL, choosing the agent, composing the request
// headers, reading Location and Set-Cookie lines and merging cookie texts. Nothing here touches the
// network, so every rule can be tested with plain texts.
#pragma once

#include "common/text/TextOps.h"

namespace qiwu::http {

// The text between the first start marker found at or after startPos (below 1 counts as 1) and the
// next end marker after it; empty when either is missing or when the markers touch. In both markers
// the five-byte text "#引号" (GBK) stands for one double quote.
text::Text sliceBetween(std::string_view text, std::string_view startMarker, std::string_view endMarker,
                        int startPos = 0, text::Case mode = text::Case::Sensitive);

// Everything after the first colon of a header line, trimmed; empty when the line has no colon.
text::Text headerValue(std::string_view line);

enum class Port { Drop, Keep };

// The lower-cased host of a URL ("http://" is assumed when the URL holds no "http://" anywhere), with
// ":port" kept when asked for and present. A query that follows the host without a slash stays part
// of the host.
text::Text urlHost(std::string_view url, Port port);
// The port after the last colon of the host (0 when nothing follows it), else 443 for "https" URLs
// and 80 for the rest. Values beyond the int range saturate.
int urlPort(std::string_view url);
// The object path for the request line: the URL from the first slash after the host to its end,
// query and fragment kept, letter case unchanged; "/" when there is none.
text::Text urlPath(std::string_view url);

// The default agent of the internet session when the caller's headers carry no User-Agent line.
inline constexpr std::string_view defaultUserAgent =
    "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1; 47MQR; .NET CLR 2.0.50727; .NET CLR 3.0.04506.648; "
    ".NET CLR 3.5.21022)";

// The agent text for the session: the value of the caller's User-Agent line, else the default.
text::Text chooseUserAgent(std::string_view headers);

// The caller's header lines completed with Referer, Accept, Accept-Language and Content-Type lines
// where missing (exact-case tests), and a Cookie line when cookies is not empty. Lines are joined by
// "\r\n" with no trailing line break.
text::Text composeRequestHeaders(std::string_view headers, std::string_view url, std::string_view cookies);

// The Set-Cookie values of a raw response header block joined by "; ". location becomes the value of
// the last line that holds "Location:" and keeps its value when there is none.
text::Text scanResponseHeaders(std::string_view raw, text::Text& location);

// Merges two cookie texts: the new cookies first, then the old ones whose names the new ones lack,
// each once, joined by "; ", without the elements ending in "=deleted". Both arguments lose all their
// spaces (written back); cookies also receives the result.
text::Text mergeCookies(text::Text& cookies, text::Text& newCookies);

// The trimmed text before the first "=" of a cookie element, the whole trimmed element without one.
text::Text cookieName(std::string_view element);
// True when some element of the list has exactly that cookie name.
bool hasCookieNamed(const text::TextList& elements, std::string_view name);

// The pieces of text between separators, each kept once in order of first appearance, rejoined.
text::Text joinDistinct(std::string_view text, std::string_view sep);
// The 1-based index of the first element equal to t, -1 when none.
int indexOfText(const text::TextList& list, std::string_view t);

} // namespace qiwu::http
