// The demo update server as a program, over real loopback HTTP. Requests are written byte by byte, so
// that the exact forms the programs send (such as "Range:bytes=0-" without a blank) reach the server.
#include "common/protocol/FileDigest.h"
#include "common/protocol/UpdateManifest.h"
#include "common/text/TextOps.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/DemoServerProcess.h"
#include "tests/support/TempFolder.h"
#include "tests/tools/ToolRuns.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <netinet/in.h>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace qiwu::tools {
namespace {

namespace fs = std::filesystem;

// Owns one socket.
class Socket {
public:
    // Takes over the descriptor, including the negative one of a failed socket call, which the
    // destructor then leaves alone.
    explicit Socket(int fd) noexcept : m_fd(fd) {}
    ~Socket() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    // The source is left with -1, so its destructor does not close the descriptor a second time.
    Socket(Socket&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Socket& operator=(Socket&& other) noexcept {
        // The swap hands this object's old descriptor to other, whose destructor closes it.
        std::swap(m_fd, other.m_fd);
        return *this;
    }

    int get() const { return m_fd; }

private:
    int m_fd;
};

// Port and address are stored in network byte order, as the socket calls expect. Port 0 is allowed
// and lets bind choose a free port.
sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

struct Reply {
    int status = 0;
    // Names in lower case.
    std::map<std::string, std::string> headers;
    std::string body;
};

// Sends the request bytes and reads until the server closes the connection.
std::optional<Reply> roundTrip(int port, const std::string& request) {
    Socket socket(::socket(AF_INET, SOCK_STREAM, 0));
    const sockaddr_in address = loopback(port);
    // A server that hangs fails the test instead of stopping it.
    const timeval timeout{10, 0};
    // The steps run in this order and stop at the first that fails. MSG_NOSIGNAL turns a
    // connection closed by the server into an error of send; without it SIGPIPE would end the
    // whole test program.
    if (socket.get() < 0 ||
        setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) != 0 ||
        connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        send(socket.get(), request.data(), request.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(request.size())) {
        return std::nullopt;
    }
    std::string received;
    char chunk[4096];
    ssize_t got = 0;
    // recv gives 0 when the server has closed the connection and a negative value on an error or
    // after the ten seconds. The loop therefore needs a server that closes after its reply, which
    // the "Connection: close" of request asks for.
    while ((got = recv(socket.get(), chunk, sizeof chunk, 0)) > 0) {
        received.append(chunk, static_cast<std::size_t>(got));
    }
    const std::size_t headEnd = received.find("\r\n\r\n");
    // A reply cut short by a timeout is dropped even if its head had arrived, so that half a body
    // is never compared.
    if (got < 0 || headEnd == std::string::npos || !received.starts_with("HTTP/1.1 ")) {
        return std::nullopt;
    }
    Reply reply;
    // The status starts after the nine characters of "HTTP/1.1 ", and atoi stops at the blank
    // behind it: "HTTP/1.1 206 Partial Content" gives 206.
    reply.status = std::atoi(received.c_str() + 9);
    reply.body = received.substr(headEnd + 4);
    const text::TextList lines = text::split(received.substr(0, headEnd), "\r\n");
    for (std::size_t i = 1; i < lines.size(); ++i) {
        // The first colon splits name from value, so a value with colons of its own stays whole.
        // When a name occurs twice, the later value replaces the earlier one.
        const std::size_t colon = lines[i].find(':');
        if (colon != std::string::npos) {
            reply.headers[text::lower(lines[i].substr(0, colon))] = text::trim(lines[i].substr(colon + 1));
        }
    }
    return reply;
}

// Each line in headerLines must bring its own "\r\n", as the next header follows directly. The
// target goes out exactly as given, neither encoded nor normalised, which the cases with ".." and
// "%2e" need.
std::string request(const std::string& method, const std::string& target,
                    const std::string& headerLines = {}) {
    return method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headerLines +
           "Connection: close\r\n\r\n";
}

// Since 7 and 251 share no factor, the bytes repeat after 251 positions. A part sent from a wrong
// offset thus differs unless it is off by a multiple of 251: offset 0 holds 0, offset 1000 holds
// 7000 % 251 = 223.
std::string patterned(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>(i * 7 % 251);
    }
    return bytes;
}

const std::string big = patterned(5000);
const std::string manifest = "[v]1.0[/v]\r\n[w][/w]\r\n[up]\r\n[/up]\r\n";
const std::string page = "<html><body>catalogue</body></html>";
const std::string secret = "top secret";

// Builds a small tree to serve, with a secret file beside it rather than inside it. The tests
// start their own server processes, so each can choose port, signal and lifetime.
class DemoServer : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(tree() / "app");
        fs::create_directories(tree() / "files");
        fs::create_directories(tree() / "csapp");
        test::writeNative(tree() / "app" / "1.txt", manifest);
        test::writeNative(tree() / "files" / "big.bin", big);
        test::writeNative(tree() / "files" / "中文.txt", "zhong");
        test::writeNative(tree() / "csapp" / "index.html", page);
        test::writeNative(m_folder.native() / "secret.txt", secret);
        // The target is relative to the link's own folder: from tree/files, two steps up lead to
        // the test's folder and its secret.txt. The path of the link lies inside the tree while
        // its content lies outside.
        fs::create_symlink("../../secret.txt", tree() / "files" / "leak");
    }

    fs::path tree() const { return m_folder.native() / "tree"; }

private:
    test::TempFolder m_folder;
};

TEST_F(DemoServer, ServesTheTreeAndLogsEachRequestOnOneLine) {
    // A port above 0 tells that the server has come up; a server that failed to start has port 0.
    test::DemoServerProcess server(tree());
    ASSERT_GT(server.port(), 0);

    struct Case {
        const char* name;
        std::string request;
        int status;
        // No value means that the body is not compared; an empty string demands an empty body.
        std::optional<std::string> body;
        // An empty name skips the header check.
        std::pair<std::string, std::string> header;
        std::string logLine;
    };
    // The last number of a log line is the count of body bytes sent, not the file's size: bytes
    // 1000 to 4999 of 5000 make 4000, and HEAD logs 0 although its Content-Length says 5000. A
    // range from 5000 starts just past the last byte, 4999, and gets 416.
    const Case cases[] = {
        {"WholeFile",
         request("GET", "/files/big.bin"),
         200,
         big,
         {"content-type", "application/octet-stream"},
         "GET /files/big.bin 200 5000"},
        {"RangeAsTheUpdaterSendsIt",
         request("GET", "/files/big.bin", "Range:bytes=1000-\r\n"),
         206,
         big.substr(1000),
         {"content-range", "bytes 1000-4999/5000"},
         "GET /files/big.bin 206 4000"},
        {"RangeFromZero",
         request("GET", "/files/big.bin", "Range:bytes=0-\r\n"),
         206,
         big,
         {"content-length", "5000"},
         "GET /files/big.bin 206 5000"},
        {"RangePastTheEnd",
         request("GET", "/files/big.bin", "Range: bytes=5000-\r\n"),
         416,
         "",
         {"content-range", "bytes */5000"},
         "GET /files/big.bin 416 0"},
        {"Manifest",
         request("GET", "/app/1.txt"),
         200,
         manifest,
         {"content-type", "text/plain; charset=GBK"},
         "GET /app/1.txt 200 " + std::to_string(manifest.size())},
        {"Head",
         request("HEAD", "/files/big.bin"),
         200,
         "",
         {"content-length", "5000"},
         "HEAD /files/big.bin 200 0"},
        {"EncodedName",
         request("GET", "/files/%E4%B8%AD%E6%96%87.txt"),
         200,
         "zhong",
         {},
         "GET /files/%E4%B8%AD%E6%96%87.txt 200 5"},
        {"Missing", request("GET", "/files/none.bin"), 404, std::nullopt, {}, "GET /files/none.bin 404 10"},
        {"MissingWithRange",
         request("GET", "/files/none.bin", "Range:bytes=0-\r\n"),
         404,
         "",
         {},
         "GET /files/none.bin 404 0"},
        {"DotDot", request("GET", "/../secret.txt"), 403, std::nullopt, {}, "GET /../secret.txt 403 10"},
        {"EncodedDotDot",
         request("GET", "/files/%2e%2e/%2E%2E/secret.txt"),
         403,
         std::nullopt,
         {},
         "GET /files/%2e%2e/%2E%2E/secret.txt 403 10"},
        {"LinkOut", request("GET", "/files/leak"), 403, std::nullopt, {}, "GET /files/leak 403 10"},
        {"FolderWithoutSlash",
         request("GET", "/csapp"),
         301,
         std::nullopt,
         {"location", "/csapp/"},
         "GET /csapp 301 0"},
        {"FolderIndex",
         request("GET", "/csapp/"),
         200,
         page,
         {"content-type", "text/html"},
         "GET /csapp/ 200 " + std::to_string(page.size())},
        {"ReadOnly",
         request("POST", "/app/1.txt", "Content-Length: 0\r\n"),
         405,
         std::nullopt,
         {"allow", "GET, HEAD"},
         "POST /app/1.txt 405 10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<Reply> reply = roundTrip(server.port(), c.request);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, c.status);
        if (c.body) {
            EXPECT_EQ(reply->body, *c.body);
        }
        // Checked for each row, so the refusals whose body is not compared also prove that they do
        // not carry the secret file's content.
        EXPECT_EQ(reply->body.find(secret), std::string::npos);
        if (!c.header.first.empty()) {
            const auto header = reply->headers.find(c.header.first);
            EXPECT_EQ(header == reply->headers.end() ? "(none)" : header->second, c.header.second);
        }
        // One line is read after each request, which ties the line to its request. A row that
        // logged twice would put the following rows out of step.
        EXPECT_EQ(server.process().readLine(), c.logLine);
    }
    // Catches a second line after the last request, which no later row would notice.
    EXPECT_EQ(server.process().readLine(std::chrono::milliseconds(200)), std::nullopt);
}

TEST_F(DemoServer, StopsCleanlyOnSigintAndSigterm) {
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        test::DemoServerProcess server(tree());
        ASSERT_GT(server.port(), 0);
        ASSERT_EQ(kill(server.process().pid(), signal), 0);
        // No request was sent, so this is the first line to come after the server is up.
        EXPECT_EQ(server.process().readLine(), "qiwu-demo-server: stopped");
        EXPECT_EQ(server.process().waitForExit(), 0);
        // With the process gone, the connection is refused and roundTrip returns nothing.
        EXPECT_FALSE(roundTrip(server.port(), request("GET", "/app/1.txt")));
    }
}

// A server that closed connections leaves them waiting on its port for a while; a new server binds that
// port at once all the same. While a server runs, no second one shares its port.
TEST_F(DemoServer, RestartsAtOnceOnItsPortAndSharesItWithNoOther) {
    // Declared outside the block, because the port must outlive the first server to be used again.
    int port = 0;
    {
        test::DemoServerProcess first(tree());
        ASSERT_GT(first.port(), 0);
        port = first.port();
        // roundTrip reads until the server closes, so the server is the side that closes first,
        // and the connection that lingers is on its port. Without this request the restart below
        // would prove nothing.
        ASSERT_TRUE(roundTrip(port, request("GET", "/app/1.txt")));

        // Started while the first server still runs: it must give up with exit code 1 and not take
        // a share of the connections.
        test::DemoServerProcess second(tree(), port);
        EXPECT_EQ(second.port(), 0);
        EXPECT_EQ(second.process().waitForExit(), 1);

        ASSERT_EQ(kill(first.process().pid(), SIGTERM), 0);
        // The port is released only when the process has ended, so the wait must come before the
        // restart.
        EXPECT_EQ(first.process().waitForExit(), 0);
    }
    test::DemoServerProcess again(tree(), port);
    // An assertion, as the request below needs a server on this port.
    ASSERT_EQ(again.port(), port);
    const std::optional<Reply> reply = roundTrip(port, request("GET", "/app/1.txt"));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->body, manifest);
}

TEST_F(DemoServer, RefusesToStartWithoutTreeOrPort) {
    // A port that is taken: held open by this test for the length of the case.
    Socket taken(::socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    // Binding to port 0 makes the system pick a free port; getsockname then writes the chosen one
    // into address. A fixed number could clash with another program on the machine.
    ASSERT_EQ(bind(taken.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(taken.get(), 1), 0);
    ASSERT_EQ(getsockname(taken.get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string takenPort = std::to_string(ntohs(address.sin_port));

    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        int exitCode;
        std::string message;
    };
    // Exit code 2 goes with arguments that are wrong in themselves, such as 70000, which is above
    // 65535; 1 goes with a folder or port that turns out unusable.
    const Case cases[] = {
        {"MissingTree", {"--port", "0", (tree() / "nothing").string()}, 1, "no folder"},
        {"PortTaken", {"--port", takenPort, tree().string()}, 1, "cannot listen"},
        {"PortOutOfRange", {"--port", "70000", tree().string()}, 2, "from 0 to 65535"},
        {"NoTree", {"--port", "0"}, 2, "expected one TREE folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const test::ToolRun run = test::runTool("qiwu-demo-server", c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    }
}

// The two tools together: every address that the release tool writes is one that the server serves,
// with the content that the digest promises. This is the round the updater makes.
TEST_F(DemoServer, ServesEveryEntryThatTheReleaseToolListed) {
    fs::create_directories(tree() / "files" / "platform" / "sub");
    fs::create_directories(tree() / "files" / "up");
    fs::create_directories(tree() / "app" / "up");
    test::writeNative(tree() / "files" / "platform" / "platform", patterned(3000));
    // This name and "a+b#c.gif" hold characters that matter in a URL: a blank would end the
    // request target and "#" would start a fragment. The server finds these files only if the
    // release tool encodes the names in a way that the server decodes.
    test::writeNative(tree() / "files" / "platform" / "中文 说明.txt", "notes");
    test::writeNative(tree() / "files" / "platform" / "sub" / "a+b#c.gif", "GIF89a");
    test::writeNative(tree() / "files" / "up" / "up.ryx", patterned(2000));

    // The server must run before the release tool, because its port is known only then and becomes
    // part of each address in the manifests. The manifests are written into the tree while it is
    // being served.
    test::DemoServerProcess server(tree());
    ASSERT_GT(server.port(), 0);
    const std::string origin = "http://127.0.0.1:" + std::to_string(server.port());
    const test::ToolRun unit =
        test::runTool("qiwu-release", {"--program", "platform", (tree() / "files" / "platform").string(),
                                       origin + "/files/platform/", (tree() / "app" / "1.txt").string()});
    ASSERT_EQ(unit.exitCode, 0) << unit.output;
    const test::ToolRun updater =
        test::runTool("qiwu-release", {"--updater", (tree() / "files" / "up").string(), origin + "/files/up/",
                                       (tree() / "app" / "up" / "1.txt").string()});
    ASSERT_EQ(updater.exitCode, 0) << updater.output;

    const auto fetch = [&](const std::string& url) {
        EXPECT_TRUE(url.starts_with(origin)) << url;
        const std::optional<Reply> reply =
            roundTrip(server.port(), request("GET", url.substr(origin.size()), "Range:bytes=0-\r\n"));
        EXPECT_TRUE(reply && reply->status == 206) << url;
        return reply ? reply->body : std::string();
    };

    const std::optional<Reply> unitManifest = roundTrip(server.port(), request("GET", "/app/1.txt"));
    ASSERT_TRUE(unitManifest);
    const protocol::UpdateManifest parsed = protocol::parseManifest(unitManifest->body);
    // One entry each for platform, the text file and the GIF in sub. The exact count matters,
    // since the loop below would pass over a file that was left out.
    ASSERT_EQ(parsed.entries.size(), 3u);
    for (const protocol::ManifestEntry& entry : parsed.entries) {
        SCOPED_TRACE(entry.downloadUrl);
        // The digest is computed from the bytes that came over HTTP, so a wrong address, a wrong
        // encoding or changed content each shows up here.
        EXPECT_EQ(protocol::md5Hex(fetch(entry.downloadUrl), protocol::shortDigestLength), entry.shortMd5);
    }

    const std::optional<Reply> updaterManifest = roundTrip(server.port(), request("GET", "/app/up/1.txt"));
    ASSERT_TRUE(updaterManifest);
    const std::optional<protocol::UpdaterEntry> updaterEntry =
        protocol::parseUpdaterManifest(updaterManifest->body);
    ASSERT_TRUE(updaterEntry);
    // The updater's file is compared byte for byte with the pattern it was written from.
    EXPECT_EQ(fetch(updaterEntry->downloadUrl), patterned(2000));
}

} // namespace
} // namespace qiwu::tools
