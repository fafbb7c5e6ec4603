#include "common/http/RangedDownload.h"

#include "common/http/DownloadMessages.h"
#include "common/os/Encoding.h"
#include "tests/common/http/TestServers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>

namespace qiwu::http {
namespace {

using namespace std::chrono_literals;

using test::headLines;
using test::okReply;
using test::RawHttpServer;
using text::Bytes;
using text::Text;

// Holds one progress report with its values in the order the callback receives them, since the
// tests fill it by position. They are signed because the last one goes below zero while fewer
// bytes have arrived than the offset asked to skip.
struct Progress {
    std::int32_t contentLength, received, elapsed, sinceStart;
    bool operator==(const Progress&) const = default;
};

// Lets a failed comparison print the four values. It has to stay in the namespace of Progress,
// because gtest finds it by argument lookup.
std::ostream& operator<<(std::ostream& out, const Progress& p) {
    return out << "{" << p.contentLength << ", " << p.received << ", " << p.elapsed << ", " << p.sinceStart
               << "}";
}

// Records what a download reports, with a clock that moves a fixed step on every reading.
class Recorder {
public:
    explicit Recorder(std::uint32_t tickStep = 0) {
        services.notify = [this](const Text& message) { messages.push_back(message); };
        // The step is added before the value is returned, so with a step of 40 the readings are
        // 1040, 1080, 1120 and so on. With a step of 0 the clock stands still.
        services.tickCount = [this, tickStep] {
            m_tick += tickStep;
            return m_tick;
        };
        onProgress = [this](std::int32_t length, std::int32_t received, std::int32_t elapsed,
                            std::int32_t sinceStart) {
            calls.push_back({length, received, elapsed, sinceStart});
            // Notes the calling thread of each report, so that a test can check that callbacks run
            // on the thread that started the download.
            threads.push_back(std::this_thread::get_id());
        };
    }
    // The callbacks hold a pointer to this object. A copy would take them along and go on
    // recording into the first recorder, even after that one is gone.
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    DownloadServices services;
    ProgressCallback onProgress;
    std::vector<Text> messages;
    std::vector<Progress> calls;
    std::vector<std::thread::id> threads;

private:
    // Starts away from zero, so code that reported the raw reading instead of the time since the
    // start would give visibly wrong values.
    std::uint32_t m_tick = 1000;
};

// Turns the expected texts from the source's UTF-8 into GBK. A text that can't be converted
// becomes "?", which makes the comparison fail without throwing.
Text gbk(const char* utf8) {
    return os::utf8ToGbk(utf8).value_or("?");
}

class RangedDownloadTest : public ::testing::Test {
protected:
    RangedDownloadTest() { test::clearProxyEnvironment(); }
};

TEST_F(RangedDownloadTest, RequestHeadWithAndWithoutRange) {
    struct Case {
        const char* name;
        std::optional<std::int64_t> offset;
        std::string encodingLine;
        std::vector<std::string> rangeLines;
    };
    // A range counts stored bytes, so past the start no coding is asked for.
    const Case cases[] = {
        {"no offset, no range line", std::nullopt, "Accept-Encoding: gzip, deflate", {}},
        {"offset 0", 0, "Accept-Encoding: gzip, deflate", {test::asSent("Range:bytes=0-")}},
        {"offset 1000", 1000, "Accept-Encoding: identity", {test::asSent("Range:bytes=1000-")}},
    };
    for (const Case& c : cases) {
        RawHttpServer server(RawHttpServer::Reply{okReply("x")});
        Recorder recorder;
        EXPECT_EQ(rangedDownload(server.url("/f.bin"), recorder.onProgress, c.offset, recorder.services), "x")
            << c.name;
        ASSERT_EQ(server.requests().size(), 1U) << c.name;
        std::vector<std::string> expected{
            "GET /f.bin HTTP/1.1",
            "Host: 127.0.0.1:" + std::to_string(server.port()),
            "Accept: */*",
            "Accept-Language: zh-cn",
            c.encodingLine,
            "User-Agent: Mozilla/4.0(compatible; MSIE 6.0; Windows NT 5.0; MyIE2; .NET CLR 1.1.4322)",
        };
        expected.insert(expected.end(), c.rangeLines.begin(), c.rangeLines.end());
        expected.emplace_back("Pragma: no-cache");
        EXPECT_EQ(headLines(server.requests()[0]), expected) << c.name;
        EXPECT_TRUE(recorder.messages.empty()) << c.name;
    }
}

// Content of 2500 bytes arrives in pieces of 1024, 1024 and 452, so the running totals are 1024,
// 2048 and 2500. A missing length is reported as 0. When no time has passed, the elapsed value is
// reported as 10. With a step of 40, the start is read at 1040 and the pieces at 1080, 1120 and
// 1160, giving 40, 80 and 120.
TEST_F(RangedDownloadTest, ProgressValues) {
    const std::string content(2500, 'c');
    struct Case {
        const char* name;
        std::string reply;
        std::optional<std::int64_t> offset;
        std::uint32_t tickStep;
        std::vector<Progress> expected;
    };
    const std::string withoutLength = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + content;
    const Case cases[] = {
        // Within one tick only the first piece and the last are reported.
        {"no content length, no tick passes",
         withoutLength,
         std::nullopt,
         0,
         {{0, 1024, 10, 1024}, {0, 2500, 10, 2500}}},
        {"content length, clock moving a report's gap",
         okReply(content),
         std::nullopt,
         40,
         {{2500, 1024, 40, 1024}, {2500, 2048, 80, 2048}, {2500, 2500, 120, 2500}}},
        // A server that ignores the range sends everything; the fourth value is then below zero at first.
        {"offset 1000", okReply(content), 1000, 0, {{2500, 1024, 10, 24}, {2500, 2500, 10, 1500}}},
    };
    for (const Case& c : cases) {
        RawHttpServer server(RawHttpServer::Reply{c.reply});
        Recorder recorder(c.tickStep);
        EXPECT_EQ(rangedDownload(server.url("/p"), recorder.onProgress, c.offset, recorder.services), content)
            << c.name;
        EXPECT_EQ(recorder.calls, c.expected) << c.name;
        // The callback must run on the caller's own thread, so a caller needs no locking for what
        // it updates there.
        for (const std::thread::id id : recorder.threads) {
            EXPECT_EQ(id, std::this_thread::get_id()) << c.name;
        }
    }
}

// The server sends 1500 bytes although the download asked to start at 2000. The two reports come
// at 1024 and 1500 bytes, and subtracting the offset gives -976 and -500.
TEST_F(RangedDownloadTest, FourthValueIsNegativeBeforeTheOffsetIsReached) {
    RawHttpServer server(RawHttpServer::Reply{okReply(std::string(1500, 'n'))});
    Recorder recorder;
    rangedDownload(server.url("/n"), recorder.onProgress, 2000, recorder.services);
    ASSERT_EQ(recorder.calls.size(), 2U);
    EXPECT_EQ(recorder.calls[0].sinceStart, -976);
    EXPECT_EQ(recorder.calls[1].sinceStart, -500);
}

// A 20 MiB download comes in some 20000 pieces. On a clock that moves one millisecond at each reading,
// so some 20 seconds long, it reports at most 30 times a second, and its last report is the end.
TEST_F(RangedDownloadTest, LargeDownloadReportsAtAHumanRateAndAlwaysTheEnd) {
    std::string content(20 * 1024 * 1024 + 5, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) {
        content[i] = static_cast<char>(i * 131 + (i >> 12));
    }
    // Offset 0 asks for "bytes=0-": the whole file comes as its one part.
    RawHttpServer server(test::routes({{"/big.ryx", [&content](const std::string& request) {
                                            return test::fileReply(request, content);
                                        }}}));

    Recorder recorder(1);
    const Bytes downloaded =
        rangedDownload(server.url("/big.ryx"), recorder.onProgress, 0, recorder.services);
    EXPECT_TRUE(downloaded == content);
    ASSERT_FALSE(recorder.calls.empty());
    const Progress last = recorder.calls.back();
    EXPECT_EQ(last.received, static_cast<std::int32_t>(content.size()));
    EXPECT_EQ(last.contentLength, static_cast<std::int32_t>(content.size()));
    EXPECT_LE(recorder.calls.size(),
              static_cast<std::size_t>(last.elapsed / ProgressThrottle::minimumGapMs + 2));
    for (std::size_t i = 1; i < recorder.calls.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_GT(recorder.calls[i].received, recorder.calls[i - 1].received);
        // The last report may follow the one before it at once.
        if (i + 1 < recorder.calls.size()) {
            EXPECT_GE(recorder.calls[i].elapsed - recorder.calls[i - 1].elapsed,
                      ProgressThrottle::minimumGapMs);
        }
    }
}

TEST_F(RangedDownloadTest, RedirectIsFollowed) {
    RawHttpServer server(test::routes({
        {"/old", [](const std::string&) { return RawHttpServer::Reply{test::redirectReply("/new")}; }},
        {"/new", [](const std::string&) { return RawHttpServer::Reply{okReply("new content")}; }},
    }));
    Recorder recorder;
    EXPECT_EQ(rangedDownload(server.url("/old"), recorder.onProgress, 0, recorder.services), "new content");
    EXPECT_TRUE(recorder.messages.empty());
}

TEST_F(RangedDownloadTest, CompressedContentIsDecodedAndProgressCountsBytesAsSent) {
    // 9000 equal characters shrink to a small fraction under gzip, so the sent size and the
    // decoded size can't be mistaken for each other. Progress has to match the announced length,
    // which counts the compressed bytes.
    const std::string original(9000, 'g');
    const std::string sent = test::gzipped(original);
    RawHttpServer server(
        RawHttpServer::Reply{okReply(sent, "Content-Type: text/plain\r\nContent-Encoding: gzip\r\n")});
    Recorder recorder;
    EXPECT_EQ(rangedDownload(server.url("/t.dat"), recorder.onProgress, 0, recorder.services), original);
    ASSERT_FALSE(recorder.calls.empty());
    EXPECT_EQ(recorder.calls.back().received, static_cast<std::int32_t>(sent.size()));
    EXPECT_EQ(recorder.calls.back().contentLength, static_cast<std::int32_t>(sent.size()));
}

// An empty file is a success that returns the same empty content as a failure. No piece arrives,
// so there is no progress report, and no message is shown either.
TEST_F(RangedDownloadTest, EmptyContent) {
    RawHttpServer server(RawHttpServer::Reply{okReply("")});
    Recorder recorder;
    EXPECT_EQ(rangedDownload(server.url("/empty"), recorder.onProgress, 0, recorder.services), "");
    EXPECT_TRUE(recorder.calls.empty());
    EXPECT_TRUE(recorder.messages.empty());
}

TEST_F(RangedDownloadTest, UrlThatCannotBeOpenedIsReported) {
    struct Case {
        const char* name;
        std::function<std::string(const RawHttpServer&)> makeUrl;
        RawHttpServer::Reply reply;
    };
    const test::RefusingPort refused;
    const Case cases[] = {
        {"refused port", [&refused](const RawHttpServer&) { return test::refusedUrl(refused, "/r"); }, {}},
        {"no scheme", [](const RawHttpServer& s) { return s.url("/x").substr(7); }, {okReply("never")}},
        {"malformed", [](const RawHttpServer&) { return std::string("http://bad host/x"); }, {}},
        {"empty", [](const RawHttpServer&) { return std::string(); }, {}},
        {"server sends nothing", [](const RawHttpServer& s) { return s.url("/s"); }, {""}},
        {"garbage head", [](const RawHttpServer& s) { return s.url("/g"); }, {"\x01\x02garbage\r\n\r\n"}},
    };
    for (const Case& c : cases) {
        RawHttpServer server(c.reply);
        Recorder recorder;
        const std::string url = c.makeUrl(server);
        EXPECT_EQ(rangedDownload(url, recorder.onProgress, 0, recorder.services), "") << c.name;
        EXPECT_EQ(recorder.messages, std::vector<Text>{unreachableMessage(url)}) << c.name;
        EXPECT_TRUE(recorder.calls.empty()) << c.name;
    }
}

// The messages name the file and say what the user can do, in GBK.
TEST_F(RangedDownloadTest, MessagesNameTheFileAndTheRemedy) {
    EXPECT_EQ(unreachableMessage("http://h:8080/files/notes/notes.ryx"),
              gbk("无法连接到服务器，文件 notes.ryx 下载失败。\n"
                  "请检查网络连接后重新打开本程序；如仍然失败，请联系客服。"));
    EXPECT_EQ(unservedFileMessage("http://h/files/up/up.ryx?v=2", 503),
              gbk("服务器没有提供文件 up.ryx（状态 503），下载失败。\n"
                  "请稍后重新打开本程序；如仍然失败，请联系客服。"));
    EXPECT_EQ(connectionErrorMessage("http://h/"),
              gbk("网络连接失败，文件 http://h/ 没有下载。\n请检查本机的网络设置后重新打开本程序。"));
}

TEST_F(RangedDownloadTest, WithoutNotifierTheMessageGoesToStandardError) {
    const test::RefusingPort refused;
    const std::string url = test::refusedUrl(refused, "/r");
    ::testing::internal::CaptureStderr();
    const Bytes result = rangedDownload(url);
    const std::string written = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, "");
    EXPECT_EQ(written, "无法连接到服务器，文件 r 下载失败。\n"
                       "请检查网络连接后重新打开本程序；如仍然失败，请联系客服。\n");
}

// Unlike a page request, a download throws away the 3000 bytes that arrived, because part of a
// file is of no use as the file. Progress was reported up to the break, so a last report does not
// by itself mean that the download succeeded.
TEST_F(RangedDownloadTest, CutMidBodyGivesNothingAndTellsNothing) {
    const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 10000\r\n\r\n" + std::string(3000, 'p');
    RawHttpServer server(RawHttpServer::Reply{reply});
    Recorder recorder;
    EXPECT_EQ(rangedDownload(server.url("/cut"), recorder.onProgress, 0, recorder.services), "");
    EXPECT_TRUE(recorder.messages.empty());
    ASSERT_FALSE(recorder.calls.empty());
    EXPECT_EQ(recorder.calls.back().received, 3000);
}

// A hostile server can neither hold a download nor fill the memory: past a limit the download fails
// with empty content, within the slow-rate window. The user hears of a file too large, which a maker's
// release could hold as well; a coding refused or a crawl is the server's fault and tells nothing.
TEST_F(RangedDownloadTest, ContentPastTheLimitsFails) {
    DownloadLimits limits;
    limits.maxBytes = 4 * 1024 * 1024;
    limits.slowWindow = 3s;
    std::vector<test::NamedReply> cases = test::repliesPastTheLimits(limits.maxBytes);
    // The announced length does not fit in 32 bits, and just 1024 bytes follow it. The download
    // has to be refused because of the announcement; otherwise this would look like a body cut
    // short, which gives no message.
    cases.push_back({"content announced past the cap",
                     {"HTTP/1.1 200 OK\r\nContent-Length: 9000000000\r\n\r\n" + std::string(1024, 'c')}});
    // These names are matched against those of the shared reply list. A case that is renamed there
    // would be taken here for one that tells the user nothing.
    const std::set<std::string> tooLarge = {"body past the cap", "endless chunked body",
                                            "content announced past the cap"};
    for (const test::NamedReply& c : cases) {
        RawHttpServer server(c.reply);
        Recorder recorder;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(rangedDownload(server.url("/f"), recorder.onProgress, 0, recorder.services, limits), "")
            << c.name;
        EXPECT_LT(std::chrono::steady_clock::now() - start, limits.slowWindow + 3s) << c.name;
        const std::vector<Text> told = tooLarge.contains(c.name)
                                           ? std::vector{tooLargeMessage(server.url("/f"), limits.maxBytes)}
                                           : std::vector<Text>{};
        EXPECT_EQ(recorder.messages, told) << c.name;
    }
}

// Content of exactly 65536 bytes must pass, both plain and compressed, so the cap is inclusive and
// decoding up to it is allowed too.
TEST_F(RangedDownloadTest, ContentUpToTheCapComesWhole) {
    DownloadLimits limits;
    limits.maxBytes = 64 * 1024;
    const std::string content(limits.maxBytes, 'c');
    for (const std::string& coding : {std::string(), std::string("Content-Encoding: gzip\r\n")}) {
        RawHttpServer server(
            RawHttpServer::Reply{okReply(coding.empty() ? content : test::gzipped(content), coding)});
        // An empty callback and empty services are accepted as well. The content is compared as a
        // bool so that a failure does not print 64 KiB of text.
        EXPECT_TRUE(rangedDownload(server.url("/f"), {}, 0, {}, limits) == content) << coding;
    }
}

// Only a 2xx answer is content: an error page must never be taken for the file, and the user is told
// that the address gave nothing.
TEST_F(RangedDownloadTest, StatusOtherThan2xxFails) {
    struct Case {
        const char* statusLine;
        bool content;
    };
    const Case cases[] = {
        {"HTTP/1.1 200 OK", true},
        {"HTTP/1.1 203 Non-Authoritative Information", true},
        {"HTTP/1.1 206 Partial Content", true},
        {"HTTP/1.1 404 Not Found", false},
        {"HTTP/1.1 502 Bad Gateway", false},
        {"HTTP/1.1 500 Internal Server Error", false},
        {"HTTP/1.1 403 Forbidden", false},
        {"HTTP/1.1 300 Multiple Choices", false},
        // An interim status alone is no answer the client can read.
        {"HTTP/1.0 199 Odd", false},
    };
    const std::string page = "<html>not the file</html>";
    // Each reply carries the same complete page with a correct length, whatever its status. The
    // refused cases therefore fail because of the status and not for lack of a body.
    for (const Case& c : cases) {
        RawHttpServer server(RawHttpServer::Reply{std::string(c.statusLine) + "\r\nContent-Length: " +
                                                  std::to_string(page.size()) + "\r\n\r\n" + page});
        Recorder recorder;
        EXPECT_EQ(rangedDownload(server.url("/f"), recorder.onProgress, 0, recorder.services),
                  c.content ? page : "")
            << c.statusLine;
        // The status starts at position 9, after "HTTP/1.1 ", and is 3 digits long, so "HTTP/1.1
        // 404 Not Found" gives 404.
        const int status = std::stoi(std::string(c.statusLine).substr(9, 3));
        // The 199 reply is reported as an unreachable server, since no final answer ever came. The
        // other refused statuses name their number in the message, including 300, which has no
        // Location line to follow.
        const Text told = status < 200 ? unreachableMessage(server.url("/f"))
                                       : unservedFileMessage(server.url("/f"), status);
        EXPECT_EQ(recorder.messages, c.content ? std::vector<Text>{} : std::vector<Text>{told})
            << c.statusLine;
    }
}

} // namespace
} // namespace qiwu::http
