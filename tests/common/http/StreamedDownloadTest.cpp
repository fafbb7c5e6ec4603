#include "common/http/StreamedDownload.h"

#include "common/http/DownloadMessages.h"

#include "tests/common/http/TestServers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

namespace qiwu::http {
namespace {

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

std::string partial(std::string_view range, std::string_view body) {
    return "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::string(range) +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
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
        {"range without asking", 0, partial("0-4/5", "hello"), StreamOutcome::RangeRefused, std::nullopt, ""},
        // Stored bytes are wanted: a coding could neither be taken up by offset nor checked piecewise.
        {"coded", 0, test::okReply(test::gzipped("hello"), "Content-Encoding: gzip\r\n"),
         StreamOutcome::Failed, std::nullopt, ""},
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
        EXPECT_TRUE(has("Accept-Encoding: identity"));
        EXPECT_EQ(has(test::asSent("Range:bytes=" + std::to_string(c.startOffset) + "-")), c.startOffset > 0);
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
