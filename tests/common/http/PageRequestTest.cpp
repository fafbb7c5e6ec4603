#include "common/http/PageRequest.h"

#include "common/http/HttpText.h"
#include "tests/common/http/TestServers.h"
#include "tests/support/Wine.h"

#include <gtest/gtest.h>

#include <chrono>

namespace qiwu::http {
namespace {

using namespace std::chrono_literals;

using test::headLines;
using test::okReply;
using test::RawHttpServer;
using text::Bytes;
using text::Text;

// Stands in the raw header text when there is no block to give: 5000 spaces, not an empty text.
// The tests expect it both when no response came and when the block was too long.
const Text noResponse(5000, ' ');

// Clears the proxy variables before each test, so that a request reaches a proxy just where the
// test names one.
class PageRequestTest : public ::testing::Test {
protected:
    PageRequestTest() { test::clearProxyEnvironment(); }
};

// The caller's header text starts empty and comes back filled with the composed lines. Host and
// User-Agent go out on the wire but are not part of that text.
TEST_F(PageRequestTest, PlainGetSendsTheComposedLinesInOrder) {
    RawHttpServer server(RawHttpServer::Reply{okReply("hello")});
    const std::string url = server.url("/Page?q=1");
    Text headers;
    EXPECT_EQ(requestPage(url, 0, {}, nullptr, nullptr, &headers), "hello");

    // The Referer is the requested address itself. The last line has no CRLF after it, so code
    // that appends a further line has to add the separator first.
    const Text composed = "Referer: " + url +
                          "\r\nAccept: */*\r\nAccept-Language: zh-cn\r\n"
                          "Content-Type: application/x-www-form-urlencoded";
    EXPECT_EQ(headers, composed);
    ASSERT_EQ(server.requests().size(), 1U);
    const std::vector<std::string> expected{
        "GET /Page?q=1 HTTP/1.1",
        "Host: 127.0.0.1:" + std::to_string(server.port()),
        "User-Agent: " + std::string(defaultUserAgent),
        "Referer: " + url,
        "Accept: */*",
        "Accept-Language: zh-cn",
        "Content-Type: application/x-www-form-urlencoded",
    };
    EXPECT_EQ(headLines(server.requests()[0]), expected);
}

// An agent line in the caller's headers replaces the default agent. Each count must be exactly 1,
// since the same line could otherwise go out twice, once from the session and once among the
// headers.
TEST_F(PageRequestTest, CallerAgentLineIsTheSessionAgentAndIsSent) {
    RawHttpServer server(RawHttpServer::Reply{okReply("")});
    Text headers = "User-Agent: Probe/2\r\nX-Extra: 1";
    requestPage(server.url("/"), 0, {}, nullptr, nullptr, &headers);
    ASSERT_EQ(server.requests().size(), 1U);
    const std::vector<std::string> lines = headLines(server.requests()[0]);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "User-Agent: Probe/2"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "X-Extra: 1"), 1);
}

TEST_F(PageRequestTest, RequestBodies) {
    struct Case {
        const char* name;
        int method;
        Text postText;
        Bytes postBytes;
        std::string requestLine;
        Bytes sentBody;
    };
    // The method number chooses the request: 1 is a POST, 2 is a GET that still carries the body,
    // and 0 is a GET that drops it. Post bytes take precedence over post text when they are not
    // empty. The binary case gives its length of 3 explicitly, because a plain literal would end
    // at its leading zero byte.
    const Case cases[] = {
        {"post text", 1, "a=1&b=%E4", "", "POST /p HTTP/1.1", "a=1&b=%E4"},
        {"post bytes win over text", 1, "ignored", std::string("\0\x01\xFF", 3), "POST /p HTTP/1.1",
         std::string("\0\x01\xFF", 3)},
        {"empty post", 1, "", "", "POST /p HTTP/1.1", ""},
        {"method 2 sends get with body", 2, "q=2", "", "GET /p HTTP/1.1", "q=2"},
        {"method 0 sends no body", 0, "q=0", "", "GET /p HTTP/1.1", ""},
    };
    for (const Case& c : cases) {
        RawHttpServer server(RawHttpServer::Reply{okReply("done")});
        // The call may overwrite the bytes it is given, so it works on a copy and the case keeps
        // the original for the comparison at the end of the loop.
        Bytes postBytes = c.postBytes;
        EXPECT_EQ(requestPage(server.url("/p"), c.method, c.postText, nullptr, nullptr, nullptr, nullptr,
                              Redirects::Follow, &postBytes),
                  "done")
            << c.name;
        ASSERT_EQ(server.requests().size(), 1U) << c.name;
        const std::string request = server.requests()[0];
        const std::vector<std::string> lines = headLines(request);
        EXPECT_EQ(lines.at(0), c.requestLine) << c.name;
        EXPECT_EQ(test::requestBody(request), c.sentBody) << c.name;
        // A POST states its length even when the body is empty, as "Content-Length: 0". The GET of
        // method 2 states 3 for "q=2", and method 0 must have no such line.
        const bool hasLength =
            std::find(lines.begin(), lines.end(), "Content-Length: " + std::to_string(c.sentBody.size())) !=
            lines.end();
        EXPECT_EQ(hasLength, c.method != 0 && (c.method == 1 || !c.sentBody.empty())) << c.name;
        // The body sent is written back to the caller's bytes whenever a body goes out.
        EXPECT_EQ(postBytes, c.method == 0 ? c.postBytes : c.sentBody) << c.name;
    }
}

// Follows supplied cookies through a response that deletes one and adds another. From "a=1; b=2",
// the value "deleted" removes b and the new c goes in front, giving "c=3; a=1". The returned text
// is not merged: it lists what the server set, the deletion included, joined by a semicolon
// without a space.
TEST_F(PageRequestTest, SuppliedCookiesAreSentAndMerged) {
    RawHttpServer server(
        RawHttpServer::Reply{okReply("", "Set-Cookie: b=deleted; path=/\r\nSet-Cookie: c=3; path=/\r\n")});
    std::optional<Text> cookies = Text("a=1; b=2");
    Text returned;
    Text headers;
    requestPage(server.url("/c"), 0, {}, &cookies, &returned, &headers);

    ASSERT_EQ(server.requests().size(), 1U);
    const std::vector<std::string> lines = headLines(server.requests()[0]);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Cookie: a=1; b=2"), 1);
    EXPECT_EQ(cookies, Text("c=3; a=1"));
    EXPECT_EQ(returned, "b=deleted;c=3");
    // The tail is 18 characters long: 2 for CRLF, 8 for "Cookie: " and 8 for the two cookies. This
    // shows that the cookie line comes last in the composed headers.
    EXPECT_EQ(text::right(headers, 18), "\r\nCookie: a=1; b=2");
}

// Without supplied cookies the returned list is joined by a semicolon and a space, unlike the bare
// semicolon used when cookies are supplied. Attributes such as the path are left out. The narrow
// paths matter because the client's store outlives this test and would send cookies set for "/"
// with later requests.
TEST_F(PageRequestTest, ReturnedCookiesKeepTheirSeparatorsWhenCookiesAreNotSupplied) {
    RawHttpServer server(RawHttpServer::Reply{
        okReply("", "Set-Cookie: x=1; path=/only-x\r\nSet-Cookie: y=2; path=/only-y\r\n")});
    Text returned;
    requestPage(server.url("/"), 0, {}, nullptr, &returned);
    EXPECT_EQ(returned, "x=1; y=2");
}

// The client's cookie store is shared by the process and applies only when the caller supplies no
// cookies. The cookie's path keeps it away from the other tests' requests to 127.0.0.1.
TEST_F(PageRequestTest, CookieStoreAppliesOnlyWithoutSuppliedCookies) {
    // Sets the cookie for one address alone. The space after "/store/set" in the prefix makes the
    // whole path match, so "/store/a" and "/store/b" get a reply that sets nothing.
    RawHttpServer server([](const std::string& request) {
        const bool setting = headLines(request).at(0).rfind("GET /store/set ", 0) == 0;
        return RawHttpServer::Reply{okReply("", setting ? "Set-Cookie: kept=7; path=/store\r\n" : "")};
    });
    // Collects the cookie lines of one recorded request. The index follows the order of the calls
    // below: 0 is the one that sets the cookie, 1 the one with supplied empty cookies, 2 the one
    // without any. An index past the last request throws and so fails the test.
    const auto cookieLines = [&](std::size_t index) {
        std::vector<std::string> found;
        for (const std::string& line : headLines(server.requests().at(index))) {
            if (line.rfind("Cookie:", 0) == 0) {
                found.push_back(line);
            }
        }
        return found;
    };

    requestPage(server.url("/store/set"));
    // An optional that holds an empty text means that the caller supplies cookies and has none.
    // That differs from passing no pointer, as the last call does, where the store is used.
    std::optional<Text> emptyCookies = Text();
    requestPage(server.url("/store/a"), 0, {}, &emptyCookies);
    requestPage(server.url("/store/b"));

    EXPECT_TRUE(cookieLines(1).empty()) << "supplied empty cookies switch the store off";
    EXPECT_EQ(cookieLines(2), std::vector<std::string>{"Cookie: kept=7"});
    EXPECT_EQ(emptyCookies, Text());
}

// Supplied cookies that start empty still collect what the response sets: s=1 is added, while the
// cookie marked deleted is not. The request must carry no cookie line at all, not one with an
// empty value.
TEST_F(PageRequestTest, SuppliedEmptyCookiesReceiveTheResponseCookies) {
    RawHttpServer server(RawHttpServer::Reply{
        okReply("", "Set-Cookie: s=1; path=/none\r\nSet-Cookie: gone=deleted; path=/none\r\n")});
    std::optional<Text> cookies = Text();
    requestPage(server.url("/"), 0, {}, &cookies);
    EXPECT_EQ(cookies, Text("s=1"));
    const std::vector<std::string> lines = headLines(server.requests().at(0));
    EXPECT_TRUE(std::none_of(lines.begin(), lines.end(),
                             [](const std::string& line) { return line.rfind("Cookie:", 0) == 0; }));
}

TEST_F(PageRequestTest, ProxyReceivesTheAbsoluteAddress) {
    RawHttpServer proxy(RawHttpServer::Reply{okReply("via proxy")});
    const test::RefusingPort refused;
    const std::string target = test::refusedUrl(refused, "/x?y=1");
    const std::string proxyAddress = "127.0.0.1:" + std::to_string(proxy.port());
    EXPECT_EQ(requestPage(target, 0, {}, nullptr, nullptr, nullptr, nullptr, Redirects::Follow, nullptr,
                          proxyAddress),
              "via proxy");
    ASSERT_EQ(proxy.requests().size(), 1U);
    EXPECT_EQ(headLines(proxy.requests()[0]).at(0), "GET " + target + " HTTP/1.1");
}

// A proxy that is given but empty means a direct connection, so the request line holds the path
// alone. Most other tests leave the argument out instead.
TEST_F(PageRequestTest, EmptyProxyGoesDirect) {
    RawHttpServer server(RawHttpServer::Reply{okReply("direct")});
    EXPECT_EQ(requestPage(server.url("/d"), 0, {}, nullptr, nullptr, nullptr, nullptr, Redirects::Follow,
                          nullptr, ""),
              "direct");
    EXPECT_EQ(headLines(server.requests().at(0)).at(0), "GET /d HTTP/1.1");
}

TEST_F(PageRequestTest, Redirects) {
    RawHttpServer server(test::routes({
        {"/from",
         [](const std::string&) { return RawHttpServer::Reply{test::redirectReply("/to", "moved")}; }},
        {"/to", [](const std::string&) { return RawHttpServer::Reply{okReply("arrived")}; }},
    }));

    Text location;
    Text raw;
    EXPECT_EQ(requestPage(server.url("/from"), 0, {}, nullptr, nullptr, nullptr, &location, Redirects::Follow,
                          nullptr, std::nullopt, &raw),
              "arrived");
    EXPECT_EQ(raw.rfind("HTTP/1.1 200 OK\r\n", 0), 0U) << raw;
    EXPECT_EQ(location, raw) << "no Location line: location receives the whole block";

    location.clear();
    EXPECT_EQ(requestPage(server.url("/from"), 0, {}, nullptr, nullptr, nullptr, &location, Redirects::Return,
                          nullptr, std::nullopt, &raw),
              "moved");
    EXPECT_EQ(location, "/to");
    EXPECT_EQ(raw.rfind("HTTP/1.1 302 Found\r\n", 0), 0U) << raw;

    location = "before";
    requestPage(server.url("/to"), 0, {}, nullptr, nullptr, nullptr, &location);
    EXPECT_EQ(location, "before");
}

// A response head of size bytes: the status line, filler lines of at most 2000 bytes, and a length of 2.
std::string headOfSize(std::size_t size) {
    const std::string fixed = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n";
    std::string fillers;
    std::size_t left = size - fixed.size();
    while (left > 0) {
        // "X-Fill: " and "\r\n" take 10 bytes of each line; the last line takes what is left.
        const std::size_t line = left <= 2000 ? left : std::min<std::size_t>(left - 20, 2000);
        fillers += "X-Fill: " + std::string(line - 10, 'y') + "\r\n";
        left -= line;
    }
    return "HTTP/1.1 200 OK\r\n" + fillers + "Content-Length: 2\r\n\r\n";
}

TEST_F(PageRequestTest, RawHeaderBlock) {
    struct Case {
        const char* name;
        std::string reply;
        Text expectedBlock;
        Bytes expectedBody;
    };
    const Case cases[] = {
        {"exact block", "HTTP/1.1 200 OK\r\nX-A: 1\r\nContent-Length: 2\r\n\r\nok",
         "HTTP/1.1 200 OK\r\nX-A: 1\r\nContent-Length: 2\r\n\r\n", "ok"},
        {"bare line feeds become CRLF", "HTTP/1.1 200 OK\nX-B: 2\nContent-Length: 2\n\nok",
         "HTTP/1.1 200 OK\r\nX-B: 2\r\nContent-Length: 2\r\n\r\n", "ok"},
        {"block longer than the buffer", headOfSize(6000) + "ok", noResponse, "ok"},
        {"block of 4999 bytes fits", headOfSize(4999) + "ok", headOfSize(4999), "ok"},
        // The Windows client needs one more byte for its terminating zero.
        {"block of 5000 bytes does not", headOfSize(5000) + "ok", noResponse, "ok"},
    };
    for (const Case& c : cases) {
        RawHttpServer server(RawHttpServer::Reply{c.reply});
        Text raw;
        Text location;
        EXPECT_EQ(requestPage(server.url("/h"), 0, {}, nullptr, nullptr, nullptr, &location,
                              Redirects::Follow, nullptr, std::nullopt, &raw),
                  c.expectedBody)
            << c.name;
        EXPECT_EQ(raw, c.expectedBlock) << c.name;
        EXPECT_EQ(location, c.expectedBlock) << c.name;
    }
    for (const std::size_t size : {4999U, 5000U, 6000U}) {
        EXPECT_EQ(headOfSize(size).size(), size);
    }
}

// One header line longer than a line buffer of 4 KiB comes whole, and the block's size decides alone.
TEST_F(PageRequestTest, LongHeaderLineComesWhole) {
    if (test::runsUnderWine()) {
        GTEST_SKIP() << "Wine's WinInet cuts a response header line at 4 KiB and drops the rest of it, "
                        "so its blocks come back shorter; only Windows can show its own client's line";
    }
    const std::string fits(4999 - 47, 'y');
    const std::string block = "HTTP/1.1 200 OK\r\nX-Fit: " + fits + "\r\nContent-Length: 2\r\n\r\n";
    ASSERT_EQ(block.size(), 4999U);
    const std::string tooLong =
        "HTTP/1.1 200 OK\r\nX-Big: " + std::string(6000, 'x') + "\r\nContent-Length: 2\r\n\r\n";
    for (const auto& [reply, expected] : {std::pair{block, Text(block)}, std::pair{tooLong, noResponse}}) {
        RawHttpServer server(RawHttpServer::Reply{reply + "ok"});
        Text raw;
        EXPECT_EQ(requestPage(server.url("/h"), 0, {}, nullptr, nullptr, nullptr, nullptr, Redirects::Follow,
                              nullptr, std::nullopt, &raw),
                  "ok");
        EXPECT_EQ(raw, expected);
    }
}

TEST_F(PageRequestTest, BodyUpToTheCapIsReadWhole) {
    std::string content(PageLimits().maxBodyBytes, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) {
        content[i] = static_cast<char>((i * 7919) >> 5);
    }
    RawHttpServer server(RawHttpServer::Reply{okReply(content)});
    const Bytes body = requestPage(server.url("/big"));
    EXPECT_EQ(body.size(), content.size());
    EXPECT_TRUE(body == content);
}

// A body that can be decoded comes back decoded; one that can't is handed over as sent, without
// failing the request. The corrupt case starts with the two bytes that mark gzip and goes on with
// plain text, so looking at the start alone is not enough to tell.
TEST_F(PageRequestTest, CompressedBodiesAreDecoded) {
    const std::string original = "manifest line\r\n" + std::string(3000, 'z') + "\r\nend";
    struct Case {
        const char* name;
        std::string encodingLine;
        std::string sentBody;
        Bytes expected;
    };
    const Case cases[] = {
        {"gzip", "Content-Encoding: gzip\r\n", test::gzipped(original), original},
        {"deflate as zlib stream", "Content-Encoding: deflate\r\n", test::zlibDeflated(original), original},
        {"not encoded", "", original, original},
        {"corrupt gzip comes back as sent", "Content-Encoding: gzip\r\n", "\x1f\x8b not gzip",
         "\x1f\x8b not gzip"},
        {"unknown coding comes back as sent", "Content-Encoding: br\r\n", "brotli?", "brotli?"},
    };
    for (const Case& c : cases) {
        RawHttpServer server(RawHttpServer::Reply{okReply(c.sentBody, c.encodingLine)});
        // Declared inside the loop because the call writes the composed lines back into it.
        // Reusing it would feed one case's output into the next.
        Text headers = "Accept-Encoding: gzip, deflate";
        EXPECT_EQ(requestPage(server.url("/m"), 0, {}, nullptr, nullptr, &headers), c.expected) << c.name;
        const std::vector<std::string> lines = headLines(server.requests().at(0));
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "Accept-Encoding: gzip, deflate"), 1) << c.name;
    }
}

// A hostile server can neither hold a page request nor fill the memory: past a limit the request fails
// with an empty body, within its deadline.
TEST_F(PageRequestTest, ResponsesPastTheLimitsFail) {
    PageLimits limits;
    // A shorter deadline keeps the slow cases quick. The size cap stays at its default, and the
    // replies are built from that same value so that they are sure to go past it.
    limits.deadline = 3s;
    for (const test::NamedReply& c : test::repliesPastTheLimits(limits.maxBodyBytes)) {
        RawHttpServer server(c.reply);
        Text raw;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(requestPage(server.url("/m"), 0, {}, nullptr, nullptr, nullptr, nullptr, Redirects::Follow,
                              nullptr, std::nullopt, &raw, limits),
                  "")
            << c.name;
        // Allows 2 seconds beyond the deadline for connecting and for a busy machine, so each case
        // has to end within 5 seconds.
        EXPECT_LT(std::chrono::steady_clock::now() - start, limits.deadline + 2s) << c.name;
        // The head did come: only the body failed.
        EXPECT_EQ(raw.rfind("HTTP/1.1 200 OK\r\n", 0), 0U) << c.name;
    }
}

// The returned body is empty for a failed request as well. The status line in the raw block is
// what shows that this one succeeded.
TEST_F(PageRequestTest, EmptyBody) {
    RawHttpServer server(RawHttpServer::Reply{okReply("")});
    Text raw;
    EXPECT_EQ(requestPage(server.url("/e"), 0, {}, nullptr, nullptr, nullptr, nullptr, Redirects::Follow,
                          nullptr, std::nullopt, &raw),
              "");
    EXPECT_EQ(raw.rfind("HTTP/1.1 200 OK\r\n", 0), 0U);
}

// When the request goes out but no response comes back, every out parameter still gets its value.
TEST_F(PageRequestTest, NoResponse) {
    struct Case {
        const char* name;
        std::function<std::string()> makeUrl;
        RawHttpServer::Reply reply;
    };
    const test::RefusingPort refused;
    const Case cases[] = {
        {"refused port", [&refused] { return test::refusedUrl(refused, "/r"); }, {}},
        {"server sends nothing", {}, {""}},
        {"garbage instead of a head", {}, {"garbage\r\n\r\n"}},
        {"cut inside the head", {}, {"HTTP/1.1 200 OK\r\nContent-Le"}},
        {"host that is no host name", [] { return std::string("http://bad host/x"); }, {}},
    };
    for (const Case& c : cases) {
        RawHttpServer server(c.reply);
        const std::string url = c.makeUrl ? c.makeUrl() : server.url("/n");
        std::optional<Text> cookies = Text("k=1");
        Text returned = "stale";
        Text headers;
        Text location;
        Text raw;
        EXPECT_EQ(requestPage(url, 0, {}, &cookies, &returned, &headers, &location, Redirects::Follow,
                              nullptr, std::nullopt, &raw),
                  "")
            << c.name;
        EXPECT_EQ(raw, noResponse) << c.name;
        EXPECT_EQ(location, noResponse) << c.name;
        EXPECT_EQ(returned, "") << c.name;
        EXPECT_EQ(cookies, Text("k=1")) << c.name;
        EXPECT_EQ(headers, composeRequestHeaders("", url, "k=1")) << c.name;
    }
}

// The reply promises 10000 bytes and closes after 3000, and the caller gets those 3000. This
// differs from a body that breaks a limit, which comes back empty, so the length of the result
// does not prove that a page is complete.
TEST_F(PageRequestTest, CutBodyKeepsWhatArrived) {
    const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 10000\r\n\r\n" + std::string(3000, 'p');
    RawHttpServer server(RawHttpServer::Reply{reply});
    EXPECT_EQ(requestPage(server.url("/cut")), std::string(3000, 'p'));
}

// A connection that cannot be opened writes none of the caller's variables.
TEST_F(PageRequestTest, UnopenableConnectionWritesNothing) {
    // These addresses fail before any request exists: one has no host, and the ports 70000 and -1
    // lie outside 0 to 65535. A malformed host such as "bad host" belongs to the test above
    // instead, where the variables are written.
    for (const std::string url : {"http://:8080/x", "http://127.0.0.1:70000/x", "http://127.0.0.1:-1/x"}) {
        Text headers = "X-Mine: 1";
        Text location = "unchanged";
        Text raw = "unchanged";
        // The call is a POST with the text "p", which would be written back here if the request
        // had got as far as sending a body.
        Bytes postBytes;
        EXPECT_EQ(requestPage(url, 1, "p", nullptr, nullptr, &headers, &location, Redirects::Follow,
                              &postBytes, std::nullopt, &raw),
                  "")
            << url;
        EXPECT_EQ(headers, "X-Mine: 1") << url;
        EXPECT_EQ(location, "unchanged") << url;
        EXPECT_EQ(raw, "unchanged") << url;
        EXPECT_EQ(postBytes, "") << url;
    }
}

} // namespace
} // namespace qiwu::http
