#include "common/http/HttpText.h"

#include <algorithm>
#include <limits>

namespace qiwu::http {

namespace {

// "#引号" in GBK: marker texts use it for a double quote, which is awkward to write inside them.
constexpr std::string_view quoteMarker = "#\xD2\xFD\xBA\xC5";

int length(std::string_view text) {
    return static_cast<int>(text.size());
}

} // namespace

text::Text sliceBetween(std::string_view text, std::string_view startMarker, std::string_view endMarker,
                        int startPos, text::Case mode) {
    const text::Text start = text::replaceAll(startMarker, quoteMarker, "\"");
    const text::Text end = text::replaceAll(endMarker, quoteMarker, "\"");
    int p = text::find(text, start, startPos, mode);
    if (p == -1) {
        return {};
    }
    p += length(start);
    const int q = text::find(text, end, p, mode);
    if (q == -1) {
        return {};
    }
    return text::middle(text, p, q - p);
}

text::Text headerValue(std::string_view line) {
    const int p = text::find(line, ":");
    if (p == -1) {
        return {};
    }
    return text::trim(text::right(line, length(line) - p));
}

text::Text urlHost(std::string_view url, Port port) {
    text::Text s = text::lower(url);
    if (text::right(s, 1) != "/") {
        s += '/';
    }
    text::Text host;
    if (text::left(s, 8) == "https://") {
        host = sliceBetween(s, "https://", "/");
    } else {
        // Whatever stands before the first "http://" is skipped, so an address without a scheme that
        // carries another address in its query takes its host from there. Only plain addresses occur
        // in this system.
        if (text::find(s, "http://") == -1) {
            s.insert(0, "http://");
        }
        host = sliceBetween(s, "http://", "/");
    }
    if (port == Port::Keep) {
        return host;
    }
    const int colon = text::find(host, ":");
    return colon == -1 ? host : text::left(host, colon - 1);
}

int urlPort(std::string_view url) {
    const text::Text host = urlHost(url, Port::Keep);
    const int colon = text::findLast(host, ":");
    if (colon != -1) {
        const std::int64_t port = text::toInteger(text::right(host, length(host) - colon));
        return static_cast<int>(
            std::clamp<std::int64_t>(port, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    }
    return text::left(text::lower(url), 5) == "https" ? 443 : 80;
}

text::Text urlPath(std::string_view url) {
    const text::Text host = urlHost(url, Port::Drop);
    const int hostAt = text::find(url, host, 1, text::Case::Ignore);
    // A start of -1 counts as 1, so a host that is not found makes the search begin at the start.
    const int slash = text::find(url, "/", hostAt, text::Case::Ignore);
    if (slash <= 0) {
        return "/";
    }
    return text::right(url, length(url) - slash + 1);
}

text::Text chooseUserAgent(std::string_view headers) {
    if (text::find(headers, "User-Agent:", 1, text::Case::Ignore) == -1) {
        return text::Text(defaultUserAgent);
    }
    // The presence test ignores case but this slice does not; a line spelt differently, or one with
    // no line break after it, falls back to the value after the first colon of the whole text.
    text::Text agent = text::trim(sliceBetween(headers, "User-Agent:", "\r\n"));
    if (agent.empty()) {
        agent = headerValue(headers);
    }
    return agent;
}

text::Text composeRequestHeaders(std::string_view headers, std::string_view url, std::string_view cookies) {
    text::Text out(headers);
    if (text::find(out, "Referer:") == -1) {
        out += out.empty() ? "Referer: " : "\r\nReferer: ";
        out += url;
    }
    if (text::find(out, "Accept:") == -1) {
        out += "\r\nAccept: */*";
    }
    if (text::find(out, "Accept-Language:") == -1) {
        out += "\r\nAccept-Language: zh-cn";
    }
    // Sent with GET as well: some of the maker's pages look at it whatever the verb.
    if (text::find(out, "Content-Type:") == -1) {
        out += "\r\nContent-Type: application/x-www-form-urlencoded";
    }
    if (!cookies.empty()) {
        out += "\r\nCookie: ";
        out += cookies;
    }
    return out;
}

text::Text scanResponseHeaders(std::string_view raw, text::Text& location) {
    text::Text cookies;
    for (const text::Text& line : text::split(raw, "\r\n")) {
        // Content-Location lines hold "Location:" too and count the same; the last one wins.
        if (text::find(line, "Location:") != -1) {
            location = headerValue(line);
        }
        if (text::find(line, "Set-Cookie") != -1) {
            cookies += text::trim(sliceBetween(line, "Set-Cookie:", ";"));
            cookies += "; ";
        }
    }
    return text::left(cookies, length(cookies) - 2);
}

text::Text mergeCookies(text::Text& cookies, text::Text& newCookies) {
    cookies = text::removeAllSpaces(cookies);
    newCookies = text::removeAllSpaces(newCookies);
    const text::TextList old = text::split(cookies, ";");
    text::TextList merged = text::split(newCookies, ";");
    // Old elements join the list as they are kept, so of several old ones with a name only the
    // first survives.
    for (const text::Text& element : old) {
        if (!hasCookieNamed(merged, cookieName(element))) {
            merged.push_back(element);
        }
    }
    text::Text out;
    for (const text::Text& element : merged) {
        if (text::right(element, 8) != "=deleted") {
            out += element;
            out += "; ";
        }
    }
    out = joinDistinct(text::left(out, length(out) - 2), "; ");
    cookies = out;
    return out;
}

text::Text cookieName(std::string_view element) {
    const int p = text::find(element, "=");
    return p == -1 ? text::trim(element) : text::trim(text::left(element, p - 1));
}

bool hasCookieNamed(const text::TextList& elements, std::string_view name) {
    return std::any_of(elements.begin(), elements.end(),
                       [name](const text::Text& element) { return cookieName(element) == name; });
}

text::Text joinDistinct(std::string_view text, std::string_view sep) {
    text::TextList seen;
    text::Text out;
    for (text::Text& piece : text::split(text, sep)) {
        if (indexOfText(seen, piece) == -1) {
            out += piece;
            out += sep;
            seen.push_back(std::move(piece));
        }
    }
    return text::left(out, length(out) - length(sep));
}

int indexOfText(const text::TextList& list, std::string_view t) {
    const auto it = std::find(list.begin(), list.end(), t);
    return it == list.end() ? -1 : static_cast<int>(it - list.begin()) + 1;
}

} // namespace qiwu::http
