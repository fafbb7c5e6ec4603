// The internet client of common/os, tested here because its tests need the HTTP test servers.
#include "common/os/InternetClient.h"

#include "tests/common/http/TestServers.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <thread>

namespace qiwu::os {
namespace {

using test::headLines;
using test::okReply;
using test::RawHttpServer;

// The fixture is built anew for each test, so the proxy variables are cleared before the test body
// opens a session. The tests then talk straight to the loopback servers whatever the machine's
// settings are.
class InternetClientTest : public ::testing::Test {
protected:
    InternetClientTest() { test::clearProxyEnvironment(); }
};

// The body must stream: a reader that stops reading stops the server too, instead of the client
// soaking up the whole body in memory.
TEST_F(InternetClientTest, BodyStreamsWithBackPressure) {
    RawHttpServer server(test::endlessChunkedReply(std::size_t{1} << 30));
    const auto written = [&server] { return server.bytesSent(); };

    const auto session = InternetSession::open("Probe", ProxyAccess::Direct);
    ASSERT_TRUE(session);
    auto request = session->openUrl(server.url("/endless"), "", RequestFlag::Reload);
    ASSERT_TRUE(request);
    std::array<char, 1024> buffer{};
    ASSERT_EQ(request->read(buffer.data(), buffer.size()), buffer.size());

    // Give the server every chance to run ahead, then see that it could not.
    std::size_t before = 0;
    do {
        before = written();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    } while (written() != before);
    EXPECT_LT(written(), std::size_t{64} << 20) << "the client kept reading while nobody read from it";

    // Reading on picks up where it stopped.
    std::size_t more = 0;
    while (more < (std::size_t{256} << 20)) {
        const auto count = request->read(buffer.data(), buffer.size());
        ASSERT_TRUE(count);
        ASSERT_EQ(*count, buffer.size());
        more += *count;
    }
    request->close();
    EXPECT_FALSE(request->read(buffer.data(), buffer.size()));
}

// The session's limits end a transfer that takes too long or crawls, and only such a failure counts as
// timed out.
TEST_F(InternetClientTest, LimitsEndSlowTransfers) {
    using namespace std::chrono_literals;
    // The limits are given in the order total time, lowest rate, and window for that rate. In the
    // first case the 30s window is too long to act within the 6 seconds allowed, so the 2s total
    // must end the transfer. The last case promises 10 bytes and sends 3, which is a failure but
    // not a timeout.
    struct Case {
        const char* name;
        TransferLimits limits;
        RawHttpServer::Reply reply;
        bool timedOut;
    };
    const Case cases[] = {
        {"past the total time", {2s, 1, 30s}, test::drippingReply(20), true},
        {"below the rate for the window", {0ms, 1024, 2s}, test::drippingReply(20), true},
        {"cut off", {2s, 1024, 2s}, {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc"}, false},
    };
    for (const Case& c : cases) {
        RawHttpServer server(c.reply);
        auto session = InternetSession::open("Probe", ProxyAccess::Direct);
        ASSERT_TRUE(session);
        session->setLimits(c.limits);
        const auto start = std::chrono::steady_clock::now();
        auto request = session->openUrl(server.url("/slow"), "", RequestFlag::Reload);
        ASSERT_TRUE(request) << c.name;
        std::array<char, 64> buffer{};
        // A read gives a count while data comes, 0 at the end of the body and an empty optional on
        // failure. The loop stops at either of the last two, and the check after it demands the
        // failure.
        std::optional<std::size_t> count;
        while ((count = request->read(buffer.data(), buffer.size())) && *count > 0) {
        }
        EXPECT_FALSE(count) << c.name;
        EXPECT_EQ(request->timedOut(), c.timedOut) << c.name;
        // The clock was started before the request was opened, so the 6 seconds cover connecting
        // and reading together. That leaves about 4 seconds of slack over the 2s limits.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 6s) << c.name;
    }
}

TEST_F(InternetClientTest, RequestLifecycle) {
    RawHttpServer server(RawHttpServer::Reply{okReply("abc", "X-Reply: 1\r\n")});
    const auto session = InternetSession::open("Agent/1", ProxyAccess::Direct);
    ASSERT_TRUE(session);
    const auto connection = session->connect("127.0.0.1", server.port());
    ASSERT_TRUE(connection);
    auto request = connection->openRequest("GET", "/life?x=a b", "HTTP/1.1", RequestFlag::Reload);
    ASSERT_TRUE(request);

    std::array<char, 2> buffer{};
    EXPECT_FALSE(request->read(buffer.data(), buffer.size())) << "nothing to read before the send";
    EXPECT_FALSE(request->rawHeaders());
    EXPECT_TRUE(request->send("X-Empty:\r\n\r\nX-Val: v\r\nno colon", ""));
    EXPECT_FALSE(request->send("", "")) << "a request goes out once";

    EXPECT_EQ(request->read(buffer.data(), buffer.size()), 2U);
    EXPECT_EQ(std::string(buffer.data(), 2), "ab");
    EXPECT_EQ(request->read(buffer.data(), buffer.size()), 1U);
    EXPECT_EQ(request->read(buffer.data(), buffer.size()), 0U);
    EXPECT_EQ(request->read(buffer.data(), buffer.size()), 0U);
    EXPECT_EQ(request->rawHeaders(),
              "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nX-Reply: 1\r\nConnection: close\r\n\r\n");

    const std::vector<std::string> expected{
        "GET /life?x=a%20b HTTP/1.1", "Host: 127.0.0.1:" + std::to_string(server.port()),
        "User-Agent: Agent/1",        "Accept: */*",
        test::asSent("X-Empty:"),     "X-Val: v",
    };
    EXPECT_EQ(headLines(server.requests().at(0)), expected);
}

// Bad arguments are refused with an empty result at the step that receives them. Ports run from 0
// to 65535: 65536 and -1 lie just outside, and 0 is accepted. An address needs the http scheme
// written out, so both ftp and a bare host are refused.
TEST_F(InternetClientTest, RefusedOpenings) {
    const auto session = InternetSession::open("", ProxyAccess::Direct);
    ASSERT_TRUE(session);
    EXPECT_FALSE(session->connect("", 80));
    EXPECT_FALSE(session->connect("h", 65536));
    EXPECT_FALSE(session->connect("h", -1));
    EXPECT_TRUE(session->connect("h", 0));
    EXPECT_FALSE(session->connect("h", 80)->openRequest("", "/", "HTTP/1.1", RequestFlag::None));
    EXPECT_FALSE(session->openUrl("ftp://127.0.0.1/x", "", RequestFlag::None));
    EXPECT_FALSE(session->openUrl("127.0.0.1/x", "", RequestFlag::None));
}

// A plain-http request follows a redirect to https only when asked to.
TEST_F(InternetClientTest, RedirectToHttpsNeedsItsFlag) {
    test::AcceptCounter tlsServer;
    const int tlsPort = tlsServer.port();
    RawHttpServer server([tlsPort](const std::string&) {
        return RawHttpServer::Reply{
            "HTTP/1.1 302 Found\r\nLocation: https://127.0.0.1:" + std::to_string(tlsPort) +
            "/\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"};
    });
    const auto session = InternetSession::open("", ProxyAccess::Direct);
    ASSERT_TRUE(session);
    const auto connection = session->connect("127.0.0.1", server.port());
    ASSERT_TRUE(connection);

    auto refused = connection->openRequest("GET", "/", "HTTP/1.1", RequestFlag::None);
    ASSERT_TRUE(refused);
    EXPECT_FALSE(refused->send("", ""));
    EXPECT_EQ(tlsServer.accepted(), 0) << "redirect to https must not be followed";

    auto followed = connection->openRequest("GET", "/", "HTTP/1.1", RequestFlag::IgnoreRedirectToHttps);
    ASSERT_TRUE(followed);
    // The TLS handshake fails there, since the server closes at once.
    EXPECT_FALSE(followed->send("", ""));
#ifdef _WIN32
    // WinInet may try a failed handshake again in a compatibility mode (Wine's does, once).
    EXPECT_GE(tlsServer.accepted(), 1);
#else
    EXPECT_EQ(tlsServer.accepted(), 1);
#endif
}

} // namespace
} // namespace qiwu::os
