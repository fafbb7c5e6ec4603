#include "common/http/StreamedDownload.h"

#include "common/http/DownloadMessages.h"

#include "tests/common/http/TestServers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <set>
#include <string>

namespace qiwu::http {
namespace {

using namespace std::chrono_literals;

using test::RawHttpServer;

// Keeps what a download hands over; refuses pieces once it holds refuseAfter bytes.
class Collected final : public ContentSink {
public:
    bool begin(std::uint64_t offset) override {
        begun = offset;
        return true;
    }
    bool write(std::string_view piece) override {
        content.append(piece);
        return content.size() <= refuseAfter;
    }

    std::optional<std::uint64_t> begun;
    std::string content;
    std::size_t refuseAfter = std::string::npos;
};

// What a download tells its user.
struct Told {
    DownloadServices services() {
        DownloadServices services;
        services.notify = [this](const text::Text& message) { messages.push_back(message); };
        return services;
    }
    std::vector<text::Text> messages;
};

struct Case {
    const char* name;
    std::uint64_t startOffset;
    std::string reply;
    StreamOutcome outcome;
    std::optional<std::uint64_t> begun; // where the content went, when it began
    std::string content;
};

std::string partial(std::string_view range, std::string_view body, std::string_view extraHeaders = {}) {
    return "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::string(range) + "\r\n" +
           std::string(extraHeaders) + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
           std::string(body);
}

// The range of all of body, as a 206 to "Range:bytes=0-" gives it.
std::string allOf(std::string_view body) {
    return "0-" + std::to_string(body.size() - 1) + "/" + std::to_string(body.size());
}

TEST(StreamedDownloadTest, HandsTheContentToTheSinkFromWhereTheServerBegan) {
    test::clearProxyEnvironment();
    const std::string big(300 * 1024, 'b');
    const Case cases[] = {
        {"whole", 0, test::okReply("hello"), StreamOutcome::Done, 0, "hello"},
        {"larger than a piece", 0, test::okReply(big), StreamOutcome::Done, 0, big},
        {"range granted", 3, partial("3-4/5", "lo"), StreamOutcome::Done, 3, "lo"},
        // A server that ignores ranges sends the whole content: it is taken from the start.
        {"range ignored", 3, test::okReply("hello"), StreamOutcome::Done, 0, "hello"},
        // What the caller holds cannot be taken up when the server will not go on from its end.
        {"other range", 3, partial("2-4/5", "llo"), StreamOutcome::RangeRefused, std::nullopt, ""},
        {"range not satisfiable", 3, "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Length: 0\r\n\r\n",
         StreamOutcome::RangeRefused, std::nullopt, ""},
        {"error page to a range", 3, "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n",
         StreamOutcome::RangeRefused, std::nullopt, ""},
        // Every download from the start asks for the range from 0.
        {"range from the start", 0, partial("0-4/5", "hello"), StreamOutcome::Done, 0, "hello"},
        {"range from elsewhere", 0, partial("1-4/5", "ello"), StreamOutcome::RangeRefused, std::nullopt, ""},
        // From the start the sink gets the content with its coding undone.
        {"gzip", 0, test::okReply(test::gzipped(big), "Content-Encoding: gzip\r\n"), StreamOutcome::Done, 0,
         big},
        {"gzip in two members", 0,
         test::okReply(test::gzipped("hel") + test::gzipped("lo"), "Content-Encoding: gzip\r\n"),
         StreamOutcome::Done, 0, "hello"},
        {"deflate as zlib stream", 0, test::okReply(test::zlibDeflated(big), "Content-Encoding: deflate\r\n"),
         StreamOutcome::Done, 0, big},
        {"bare deflate", 0, test::okReply(test::rawDeflated("hello"), "Content-Encoding: deflate\r\n"),
         StreamOutcome::Done, 0, "hello"},
        {"gzip range from the start", 0,
         partial(allOf(test::gzipped("hello")), test::gzipped("hello"), "Content-Encoding: gzip\r\n"),
         StreamOutcome::Done, 0, "hello"},
        {"two codings", 0,
         test::okReply(test::gzipped(test::gzipped("hello")), "Content-Encoding: gzip, gzip\r\n"),
         StreamOutcome::Failed, std::nullopt, ""},
        {"coding not known", 0, test::okReply("hello", "Content-Encoding: br\r\n"), StreamOutcome::Failed,
         std::nullopt, ""},
        {"gzip that does not decode", 0, test::okReply("\x1f\x8b not gzip", "Content-Encoding: gzip\r\n"),
         StreamOutcome::Failed, 0, ""},
        // Without its trailer the body has brought the content, but not that it is whole and sound.
        {"gzip without its trailer", 0,
         test::okReply(test::gzipped("hello").substr(0, test::gzipped("hello").size() - 8),
                       "Content-Encoding: gzip\r\n"),
         StreamOutcome::Failed, 0, "hello"},
        // Past the start a range counts stored bytes: a coded one cannot follow on from the part.
        {"coded range", 3, partial("3-4/5", test::gzipped("lo"), "Content-Encoding: gzip\r\n"),
         StreamOutcome::RangeRefused, std::nullopt, ""},
        {"coded whole content instead of a range", 3,
         test::okReply(test::gzipped("hello"), "Content-Encoding: gzip\r\n"), StreamOutcome::Done, 0,
         "hello"},
        {"error page", 0, "HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\n\r\nnop", StreamOutcome::NotOpened,
         std::nullopt, ""},
        {"cut off", 0, test::okReply("hello").substr(0, test::okReply("hello").size() - 2),
         StreamOutcome::Failed, 0, "hel"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawHttpServer server(RawHttpServer::Reply{c.reply});
        Collected sink;
        Told told;
        const StreamResult result =
            streamDownload(server.url("/f"), sink, {}, c.startOffset, told.services());
        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_EQ(sink.begun, c.begun);
        EXPECT_EQ(sink.content, c.content);
        EXPECT_EQ(result.received, c.content.size());
        // Every error status is told, whether or not a range was asked for.
        const bool errorStatus = c.reply.rfind("HTTP/1.1 2", 0) != 0;
        EXPECT_EQ(told.messages.size(), errorStatus ? 1U : 0U);

        ASSERT_EQ(server.requests().size(), 1U);
        const std::vector<std::string> lines = test::headLines(server.requests()[0]);
        const auto has = [&](const std::string& line) {
            return std::find(lines.begin(), lines.end(), line) != lines.end();
        };
        EXPECT_TRUE(has("Accept: */*"));
        EXPECT_TRUE(has("Accept-Language: zh-cn"));
        EXPECT_TRUE(
            has("User-Agent: Mozilla/4.0(compatible; MSIE 6.0; Windows NT 5.0; MyIE2; .NET CLR 1.1.4322)"));
        // A range counts stored bytes: past the start no coding is asked for.
        EXPECT_TRUE(has(c.startOffset > 0 ? "Accept-Encoding: identity" : "Accept-Encoding: gzip, deflate"));
        EXPECT_TRUE(has(test::asSent("Range:bytes=" + std::to_string(c.startOffset) + "-")));
    }
}

// A download brings at most the limit in all: what an earlier run took counts when it is taken up.
TEST(StreamedDownloadTest, TheLimitCountsWhatWasTakenBefore) {
    test::clearProxyEnvironment();
    DownloadLimits limits;
    limits.maxBytes = 5;
    const struct {
        const char* name;
        std::uint64_t startOffset;
        std::string reply;
        StreamOutcome outcome;
    } cases[] = {
        {"taken up to the limit", 3, partial("3-4/5", "lo"), StreamOutcome::Done},
        {"taken up past the limit", 3, partial("3-5/6", "lo!"), StreamOutcome::Failed},
        {"whole after all, within the limit", 3, test::okReply("hello"), StreamOutcome::Done},
        {"nothing may come", 5, partial("5-5/6", "!"), StreamOutcome::Failed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawHttpServer server(RawHttpServer::Reply{c.reply});
        Collected sink;
        Told told;
        EXPECT_EQ(streamDownload(server.url("/f"), sink, {}, c.startOffset, told.services(), limits).outcome,
                  c.outcome);
        const std::vector<text::Text> tooLarge{tooLargeMessage(server.url("/f"), limits.maxBytes)};
        EXPECT_EQ(told.messages, c.outcome == StreamOutcome::Done ? std::vector<text::Text>{} : tooLarge);
    }
}

// Decoding as it comes, a download still never hands on more than the cap: a gzip bomb fails with
// at most the cap written, as every other hostile answer does.
TEST(StreamedDownloadTest, ContentPastTheLimitsFails) {
    test::clearProxyEnvironment();
    DownloadLimits limits;
    limits.maxBytes = 4 * 1024 * 1024;
    limits.slowWindow = 3s;
    const std::set<std::string> tooLarge = {"body past the cap", "endless chunked body"};
    for (const test::NamedReply& c : test::repliesPastTheLimits(limits.maxBytes)) {
        SCOPED_TRACE(c.name);
        RawHttpServer server(c.reply);
        Collected sink;
        Told told;
        const auto start = std::chrono::steady_clock::now();
        // One announced past the cap is not even begun (NotOpened).
        EXPECT_NE(streamDownload(server.url("/f"), sink, {}, 0, told.services(), limits).outcome,
                  StreamOutcome::Done);
        EXPECT_LT(std::chrono::steady_clock::now() - start, limits.slowWindow + 3s);
        EXPECT_LE(sink.content.size(), limits.maxBytes);
        const std::vector<text::Text> toldTooLarge{tooLargeMessage(server.url("/f"), limits.maxBytes)};
        EXPECT_EQ(told.messages, tooLarge.contains(c.name) ? toldTooLarge : std::vector<text::Text>{});
    }
}

TEST(StreamedDownloadTest, ContentUpToTheCapComesWhole) {
    test::clearProxyEnvironment();
    DownloadLimits limits;
    limits.maxBytes = 64 * 1024;
    const std::string content(limits.maxBytes, 'c');
    for (const std::string& coding : {std::string(), std::string("Content-Encoding: gzip\r\n")}) {
        SCOPED_TRACE(coding);
        RawHttpServer server(
            RawHttpServer::Reply{test::okReply(coding.empty() ? content : test::gzipped(content), coding)});
        Collected sink;
        EXPECT_EQ(streamDownload(server.url("/f"), sink, {}, 0, {}, limits).outcome, StreamOutcome::Done);
        EXPECT_TRUE(sink.content == content);
    }
}

TEST(StreamedDownloadTest, ASinkThatRefusesStopsTheDownload) {
    test::clearProxyEnvironment();
    RawHttpServer server(RawHttpServer::Reply{test::okReply(std::string(256 * 1024, 'x'))});
    Collected sink;
    sink.refuseAfter = 1000;
    const StreamResult result = streamDownload(server.url("/f"), sink);
    EXPECT_EQ(result.outcome, StreamOutcome::SinkFailed);
    EXPECT_LT(sink.content.size(), std::size_t{256} * 1024);
}

} // namespace
} // namespace qiwu::http
