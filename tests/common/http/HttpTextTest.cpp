/*
 * Pins down the text handling around HTTP requests and responses: cutting out values, splitting
 * addresses, filling in request headers and carrying cookies from one answer to the next. The
 * functions work on plain text and search it by simple rules, so many rows fix what odd or broken
 * input gives, not what a strict HTTP parser would give. Two of them also write to their
 * arguments: the header scan updates the location, and the cookie merge rewrites both of its
 * lists. Tables of named cases drive most tests, and the name or input is printed when a row
 * fails.
 */
#include "common/http/HttpText.h"

#include <gtest/gtest.h>

namespace qiwu::http {
namespace {

using text::Text;
using text::TextList;

TEST(HttpTextTest, SliceBetween) {
    struct Case {
        const char* name;
        std::string_view text, start, end;
        int startPos;
        text::Case mode;
        Text expected;
    };
    // The end marker is looked for only after the start marker, so the leading ] of ]a[x] does not
    // count. A missing marker gives the same empty text as markers that touch, so a caller cannot
    // tell the two apart. In the quote row, # and the four bytes after it stand for a double quote
    // inside a marker. Start position 2 in [a][b] is already past the first [, which leaves b.
    const Case cases[] = {
        {"plain", "a[x]b", "[", "]", 0, text::Case::Sensitive, "x"},
        {"end marker missing", "a[xb", "[", "]", 0, text::Case::Sensitive, ""},
        {"start marker missing", "axb]", "[", "]", 0, text::Case::Sensitive, ""},
        {"end before start is skipped", "]a[x]", "[", "]", 0, text::Case::Sensitive, "x"},
        {"markers touch", "a[]b", "[", "]", 0, text::Case::Sensitive, ""},
        {"quote marker", "v=\"1.0\";", "v=#\xD2\xFD\xBA\xC5", "#\xD2\xFD\xBA\xC5", 0, text::Case::Sensitive,
         "1.0"},
        {"start position skips first block", "[a][b]", "[", "]", 2, text::Case::Sensitive, "b"},
        {"case counts", "<B>x</B>", "<b>", "</b>", 0, text::Case::Sensitive, ""},
        {"case ignored", "<B>x</B>", "<b>", "</b>", 0, text::Case::Ignore, "x"},
        // The end search must not start inside a double-byte character: 0xB0 0x5D is one character.
        {"double-byte end marker", "[\xB0]]", "[", "]", 0, text::Case::Sensitive, "\xB0]"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sliceBetween(c.text, c.start, c.end, c.startPos, c.mode), c.expected) << c.name;
    }
}

TEST(HttpTextTest, HeaderValue) {
    struct Case {
        const char* name;
        std::string_view line;
        Text expected;
    };
    // Only spaces are trimmed; a tab stays part of the value. A line without a colon and a header
    // with nothing after it both give empty text.
    const Case cases[] = {
        {"no colon", "HTTP/1.1 200 OK", ""},
        {"trimmed", "Location:   /next  ", "/next"},
        {"first colon only", "Location: http://h:8080/x", "http://h:8080/x"},
        {"empty value", "X-Empty:", ""},
        {"tab kept", "X:\tv", "\tv"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(headerValue(c.line), c.expected) << c.name;
    }
}

TEST(HttpTextTest, UrlParts) {
    struct Case {
        std::string_view url;
        Text host, hostWithPort;
        int port;
        Text path;
    };
    const Case cases[] = {
        {"HOST/a", "host", "host", 80, "/a"},
        {"http://HOST", "host", "host", 80, "/"},
        {"HTTPS://HOST:8443/Path?q=1", "host", "host:8443", 8443, "/Path?q=1"},
        {"https://HOST/x", "host", "host", 443, "/x"},
        {"http://HOST/x", "host", "host", 80, "/x"},
        {"http://HOST:/x", "host", "host:", 0, "/x"},
        {"http://HOST?x=1", "host?x=1", "host?x=1", 80, "/"},
        {"HOST/?u=http://OTHER/", "other", "other", 80, "/"},
        {"http://127.0.0.1:8080/app/1.txt", "127.0.0.1", "127.0.0.1:8080", 8080, "/app/1.txt"},
        {"http://Host/A/B.TXT#frag", "host", "host", 80, "/A/B.TXT#frag"},
        {"http://host:99999999999999999999/", "host", "host:99999999999999999999", 2147483647, "/"},
        {"", "", "", 80, "/"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(urlHost(c.url, Port::Drop), c.host) << c.url;
        EXPECT_EQ(urlHost(c.url, Port::Keep), c.hostWithPort) << c.url;
        EXPECT_EQ(urlPort(c.url), c.port) << c.url;
        EXPECT_EQ(urlPath(c.url), c.path) << c.url;
    }
}

TEST(HttpTextTest, ChooseUserAgent) {
    struct Case {
        const char* name;
        std::string_view headers;
        Text expected;
    };
    // The exact spelling User-Agent is tried first, then the name in lower case. Text with neither
    // gives the default, even when another header in it has a colon.
    const Case cases[] = {
        {"no line", "Accept: */*", Text(defaultUserAgent)},
        {"empty headers", "", Text(defaultUserAgent)},
        {"last line", "User-Agent: X", "X"},
        {"lower-case line falls back", "user-agent: X", "X"},
        {"line among others", "Accept: */*\r\nUser-Agent:  Y/1.0 \r\nReferer: r", "Y/1.0"},
        // The fallback takes the value after the first colon of the whole text, not of the agent line.
        {"fallback takes first colon", "Accept: a\r\nuser-agent: X", "a\r\nuser-agent: X"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(chooseUserAgent(c.headers), c.expected) << c.name;
    }
}

TEST(HttpTextTest, ComposeRequestHeaders) {
    struct Case {
        const char* name;
        std::string_view headers, url, cookies;
        Text expected;
    };
    // Missing headers are added in a fixed order after the caller's own, with the request's
    // address as the Referer and no line break at the end. Names are compared with case, so a
    // caller's accept line stays and a second Accept joins it. Empty cookies add no Cookie line.
    const Case cases[] = {
        {"empty", "", "http://h/x", "",
         "Referer: http://h/x\r\nAccept: */*\r\nAccept-Language: zh-cn\r\n"
         "Content-Type: application/x-www-form-urlencoded"},
        {"caller lines kept first", "X-A: 1", "h/x", "",
         "X-A: 1\r\nReferer: h/x\r\nAccept: */*\r\nAccept-Language: zh-cn\r\n"
         "Content-Type: application/x-www-form-urlencoded"},
        {"lower-case accept does not count", "accept: text/html", "u", "",
         "accept: text/html\r\nReferer: u\r\nAccept: */*\r\nAccept-Language: zh-cn\r\n"
         "Content-Type: application/x-www-form-urlencoded"},
        {"all present", "Referer: r\r\nAccept: a\r\nAccept-Language: l\r\nContent-Type: c", "u", "",
         "Referer: r\r\nAccept: a\r\nAccept-Language: l\r\nContent-Type: c"},
        {"cookie appended even when present",
         "Referer: r\r\nAccept: a\r\nAccept-Language: l\r\n"
         "Content-Type: c\r\nCookie: old=1",
         "u", "a=1; b=2",
         "Referer: r\r\nAccept: a\r\nAccept-Language: l\r\nContent-Type: c\r\nCookie: old=1\r\n"
         "Cookie: a=1; b=2"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(composeRequestHeaders(c.headers, c.url, c.cookies), c.expected) << c.name;
    }
}

TEST(HttpTextTest, ScanResponseHeaders) {
    struct Case {
        const char* name;
        std::string_view raw;
        Text locationBefore;
        Text cookies, locationAfter;
    };
    // A cookie is read up to its semicolon, and one without a semicolon is lost. Location: is also
    // found inside Content-Location:, and the last match wins, hence /b. Set-Cookie2 counts as a
    // cookie line but yields an empty entry, which leaves the leading "; " in "; a=1".
    const Case cases[] = {
        {"two cookies", "HTTP/1.1 200 OK\r\nSet-Cookie: a=1; path=/\r\nSet-Cookie: b=2; path=/\r\n\r\n", "",
         "a=1; b=2", ""},
        {"cookie without semicolon", "HTTP/1.1 200 OK\r\nSet-Cookie: c=3\r\n\r\n", "", "", ""},
        {"location", "HTTP/1.1 302 Found\r\nLocation:   /next  \r\n\r\n", "", "", "/next"},
        {"no location keeps value", "HTTP/1.1 200 OK\r\n\r\n", "kept", "", "kept"},
        {"later content-location wins", "HTTP/1.1 200 OK\r\nLocation: /a\r\nContent-Location: /b\r\n\r\n", "",
         "", "/b"},
        {"lower-case lines ignored", "HTTP/1.1 200 OK\r\nlocation: /a\r\nset-cookie: a=1;\r\n\r\n", "x", "",
         "x"},
        {"empty entry from odd line", "Set-Cookie2: z=1;\r\nSet-Cookie: a=1;\r\n", "", "; a=1", ""},
        {"empty block", "", "", "", ""},
        {"garbage", "\xFF\xFE\r\n:::\r\n;;;", "", "", ""},
    };
    for (const Case& c : cases) {
        // The location goes in as well as out: a block without one must leave the earlier value
        // standing, as kept shows.
        Text location = c.locationBefore;
        EXPECT_EQ(scanResponseHeaders(c.raw, location), c.cookies) << c.name;
        EXPECT_EQ(location, c.locationAfter) << c.name;
    }
}

TEST(HttpTextTest, MergeCookies) {
    struct Case {
        const char* name;
        Text cookies, newCookies;
        Text merged, newAfter;
    };
    // New cookies come first, followed by the old ones whose names they do not replace. The value
    // deleted removes the old cookie and is itself left out of the result, so a=1; b=2 with
    // b=deleted gives a=1. Spaces go even from inside values: a b becomes ab.
    const Case cases[] = {
        {"new value replaces old", "a=1; b=2", "a=3", "a=3; b=2", "a=3"},
        {"deleted drops old", "a=1; b=2", "b=deleted", "a=1", "b=deleted"},
        {"both empty", "", "", "", ""},
        {"spaces removed", "x=a b", "a=1; b=2", "a=1; b=2; x=ab", "a=1;b=2"},
        {"first of old duplicates survives", "a=1; a=2", "", "a=1", ""},
        {"new duplicates joined once", "", "a=1; a=1", "a=1", "a=1;a=1"},
        {"deleted new alone", "", "a=deleted", "", "a=deleted"},
        {"full-width space removed", "k=\xA1\xA1v", "", "k=v", ""},
    };
    for (const Case& c : cases) {
        // Both arguments are changed, so each row works on copies. The first ends up equal to the
        // returned text; the second only loses its spaces and keeps duplicates and deleted
        // entries.
        Text cookies = c.cookies;
        Text newCookies = c.newCookies;
        EXPECT_EQ(mergeCookies(cookies, newCookies), c.merged) << c.name;
        EXPECT_EQ(cookies, c.merged) << c.name;
        EXPECT_EQ(newCookies, c.newAfter) << c.name;
    }
}

TEST(HttpTextTest, CookieNamesAndLists) {
    // The name is the trimmed text before the equals sign, or the whole entry when there is none.
    // Names must match in full, so bb=2 is no cookie named b.
    EXPECT_EQ(cookieName(" sid = 1 "), "sid");
    EXPECT_EQ(cookieName(" flag "), "flag");
    EXPECT_EQ(cookieName("=v"), "");
    EXPECT_TRUE(hasCookieNamed({"a=1", "b=2"}, "b"));
    EXPECT_FALSE(hasCookieNamed({"a=1", "bb=2"}, "b"));
    EXPECT_FALSE(hasCookieNamed({}, ""));

    // The first of equal parts keeps its place. An empty part counts as a part of its own, so
    // a||a|b loses only the second a.
    EXPECT_EQ(joinDistinct("a; b; a", "; "), "a; b");
    EXPECT_EQ(joinDistinct("", "; "), "");
    EXPECT_EQ(joinDistinct("a||a|b", "|"), "a||b");

    // Positions count from 1 and the first match wins, so x is at 1 although it also stands at 4.
    // An empty text is found like any other, and -1 means absent.
    const TextList list{"x", "", "y", "x"};
    EXPECT_EQ(indexOfText(list, "x"), 1);
    EXPECT_EQ(indexOfText(list, ""), 2);
    EXPECT_EQ(indexOfText(list, "X"), -1);
    EXPECT_EQ(indexOfText({}, ""), -1);
}

} // namespace
} // namespace qiwu::http
