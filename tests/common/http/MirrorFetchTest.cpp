// A manifest asked of an update server and its mirrors in turn, through the real transport against
// loopback servers: a host that is down, answers with a server error or passes the deadline hands the
// request on; any other answer is the answer, and the hosts after it are never asked.
#include "common/http/UpdateTransport.h"

#include "tests/common/http/TestServers.h"
#include "tests/support/LoopbackSocket.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace qiwu::http {
namespace {

using test::RawHttpServer;

enum class Host { Down, ServerError, Slow, NotFound, Serves };

TEST(MirrorFetch, ThePageComesFromTheFirstHostThatAnswers) {
    test::clearProxyEnvironment();
    // A deadline of its own, so that the slow host costs a second, not the manifest's minute.
    HttpUpdateTransport transport(1024 * 1024, std::chrono::seconds(1));
    const struct Case {
        const char* name;
        std::vector<Host> hosts;
        int answering; // index of the host whose answer comes back, -1 for none
    } cases[] = {
        {"first down", {Host::Down, Host::Serves}, 1},
        {"first a server error", {Host::ServerError, Host::Serves}, 1},
        {"first slow", {Host::Slow, Host::Serves}, 1},
        {"first answers, the second is not asked", {Host::Serves, Host::Serves}, 0},
        {"a 404 is an answer", {Host::NotFound, Host::Serves}, 0},
        {"all down", {Host::Down, Host::ServerError, Host::Slow}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::unique_ptr<test::RefusingPort>> refusing;
        std::vector<std::unique_ptr<RawHttpServer>> servers;
        std::vector<text::Text> hosts;
        std::vector<RawHttpServer*> serverOf;
        for (std::size_t i = 0; i < c.hosts.size(); ++i) {
            const std::string body = "manifest of host " + std::to_string(i);
            RawHttpServer::Reply reply;
            switch (c.hosts[i]) {
            case Host::Down:
                refusing.push_back(std::make_unique<test::RefusingPort>());
                hosts.push_back("127.0.0.1:" + std::to_string(refusing.back()->port()));
                serverOf.push_back(nullptr);
                continue;
            case Host::ServerError:
                reply.bytes =
                    "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 4\r\nConnection: close\r\n\r\nbusy";
                break;
            case Host::Slow:
                reply.bytes = test::okReply(body);
                reply.delayMs = 3000;
                break;
            case Host::NotFound:
                reply.bytes =
                    "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\nConnection: close\r\n\r\nnot found";
                break;
            case Host::Serves:
                reply.bytes = test::okReply(body);
                break;
            }
            servers.push_back(std::make_unique<RawHttpServer>(reply));
            serverOf.push_back(servers.back().get());
            hosts.push_back("127.0.0.1:" + std::to_string(servers.back()->port()));
        }
        std::vector<text::Text> passedOver;
        const MirroredPage answer = fetchFromMirrors(
            transport, hosts, [](const text::Text& host) { return "http://" + host + "/app/tool/1.txt"; }, {},
            [&](const text::Text& address, int) { passedOver.push_back(address); });

        const int answering = c.answering;
        EXPECT_EQ(answer.host, answering < 0 ? text::Text() : hosts[static_cast<std::size_t>(answering)]);
        if (answering >= 0) {
            EXPECT_EQ(answer.page.body, c.hosts[static_cast<std::size_t>(answering)] == Host::NotFound
                                            ? "not found"
                                            : "manifest of host " + std::to_string(answering));
        }
        const std::size_t asked = answering < 0 ? hosts.size() : static_cast<std::size_t>(answering) + 1;
        EXPECT_EQ(passedOver.size(), asked - (answering < 0 ? 0 : 1));
        for (std::size_t i = 0; i < hosts.size(); ++i) {
            if (serverOf[i] != nullptr) {
                EXPECT_EQ(serverOf[i]->requests().size(), i < asked ? 1u : 0u) << "host " << i;
            }
        }
    }
}

} // namespace
} // namespace qiwu::http
