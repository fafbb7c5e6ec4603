// The update transport over the networks users have: HTTPS checked against the configured authorities,
// and proxies from the settings or the environment, with and without credentials.
#include "common/http/UpdateTransport.h"

#include "common/os/NetworkOptions.h"
#include "tests/common/http/LoopbackServer.h"
#include "tests/common/http/TestCertificates.h"
#include "tests/common/http/TestServers.h"
#include "tests/support/PrivateMounts.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace qiwu::http {
namespace {

using test::ForwardingProxy;
using test::LoopbackServer;
using test::TestCertificate;

constexpr std::uint64_t maxBytes = 1 << 20;
const std::string manifestText = "[v]1.0[/v]";
const std::string fileBytes(100000, 'f');

void serveUpdates(httplib::Server& server) {
    server.Get("/app/1.txt", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(manifestText, "text/plain");
    });
    server.Get("/files/f", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(fileBytes, "application/octet-stream");
    });
}

class SecureTransportTest : public ::testing::Test {
protected:
    SecureTransportTest()
        : m_authority(TestCertificate::authority("Qiwu test authority")),
          m_server(TestCertificate::serverFor127001(m_authority)),
          m_https(std::make_unique<httplib::SSLServer>(m_server.certificate(), m_server.key()), "https") {
        test::clearProxyEnvironment();
        m_authority.writePem(m_folder.native() / "ca.pem");
        TestCertificate::authority("Another authority").writePem(m_folder.native() / "other.pem");
        serveUpdates(m_https.server());
        m_https.start();
        serveUpdates(m_http.server());
        m_http.start();
    }
    ~SecureTransportTest() override {
        os::setNetworkOptions({});
        test::clearProxyEnvironment();
    }

    std::string caFile(const char* name) const { return (m_folder.native() / name).string(); }

    TestCertificate m_authority;
    TestCertificate m_server;
    test::TempFolder m_folder;
    LoopbackServer m_https;
    LoopbackServer m_http;
    HttpUpdateTransport m_transport{maxBytes};
};

DownloadServices quietServices(std::vector<text::Text>& messages) {
    DownloadServices services;
    services.notify = [&messages](const text::Text& message) { messages.push_back(message); };
    return services;
}

TEST_F(SecureTransportTest, HttpsWithTheConfiguredAuthorityBringsManifestAndFile) {
    os::setNetworkOptions({"", caFile("ca.pem")});
    std::vector<text::Text> messages;
    EXPECT_EQ(m_transport.fetchPage(m_https.url("/app/1.txt")), manifestText);
    EXPECT_EQ(m_transport.download(m_https.url("/files/f"), {}, quietServices(messages)), fileBytes);
    EXPECT_TRUE(messages.empty());
}

TEST_F(SecureTransportTest, ServerNotTrustedIsRefused) {
    const struct {
        const char* name;
        const char* caFile;
        const char* host; // replaces 127.0.0.1 in the address
    } cases[] = {
        {"the system's store, which does not hold the test authority", nullptr, "127.0.0.1"},
        {"another authority", "other.pem", "127.0.0.1"},
        {"a name the certificate is not for", "ca.pem", "localhost"},
    };
    for (const auto& c : cases) {
        os::setNetworkOptions({"", c.caFile ? caFile(c.caFile) : ""});
        const std::string origin = "https://" + std::string(c.host) + ":" + std::to_string(m_https.port());
        std::vector<text::Text> messages;
        EXPECT_EQ(m_transport.fetchPage(origin + "/app/1.txt"), "") << c.name;
        EXPECT_EQ(m_transport.download(origin + "/files/f", {}, quietServices(messages)), "") << c.name;
        EXPECT_EQ(messages.size(), 1U) << c.name;
    }
}

// "ca_file" replaces the system's store: a server whose authority the system trusts, but the file
// does not name, is refused. The test's authority stands in for one of the system's: laid over
// /etc/ssl/certs, the store libcurl reads, as the bundle and under its hashed name.
TEST_F(SecureTransportTest, AnAuthorityOfTheSystemStoreDoesNotCountBesideTheCaFile) {
    const std::filesystem::path store = m_folder.native() / "system-store";
    std::filesystem::create_directory(store);
    m_authority.writePem(store / "ca-certificates.crt");
    char hashedName[16];
    std::snprintf(hashedName, sizeof hashedName, "%08lx.0",
                  X509_subject_name_hash(m_authority.certificate()));
    m_authority.writePem(store / hashedName);
    test::PrivateMounts mounts;
    if (!mounts.failure().empty()) {
        GTEST_SKIP() << mounts.failure();
    }
    ASSERT_TRUE(mounts.bind(store, "/etc/ssl/certs"));

    const struct {
        const char* caFile;
        bool trusted;
    } cases[] = {{nullptr, true}, {"other.pem", false}, {"ca.pem", true}};
    for (const auto& c : cases) {
        os::setNetworkOptions({"", c.caFile ? caFile(c.caFile) : ""});
        std::vector<text::Text> messages;
        const char* name = c.caFile ? c.caFile : "the system's store";
        EXPECT_EQ(m_transport.fetchPage(m_https.url("/app/1.txt")), c.trusted ? manifestText : "") << name;
        EXPECT_EQ(m_transport.download(m_https.url("/files/f"), {}, quietServices(messages)) == fileBytes,
                  c.trusted)
            << name;
        EXPECT_EQ(messages.size(), c.trusted ? 0U : 1U) << name;
    }
}

// A redirect must not take an HTTPS fetch down to plain HTTP, where anyone on the way could answer.
TEST_F(SecureTransportTest, RedirectFromHttpsToHttpIsNotFollowed) {
    os::setNetworkOptions({"", caFile("ca.pem")});
    test::AcceptCounter plain;
    const std::string target = "http://127.0.0.1:" + std::to_string(plain.port()) + "/app/1.txt";
    m_https.server().Get("/moved", [&target](const httplib::Request&, httplib::Response& response) {
        response.set_redirect(target);
    });
    std::vector<text::Text> messages;
    EXPECT_EQ(m_transport.fetchPage(m_https.url("/moved")), "");
    EXPECT_EQ(m_transport.download(m_https.url("/moved"), {}, quietServices(messages)), "");
    EXPECT_EQ(plain.accepted(), 0);
}

TEST_F(SecureTransportTest, ProxiesFromTheSettingOrTheEnvironment) {
    ForwardingProxy proxy("seller", "s3cret:pw");
    const test::RefusingPort refused;
    const std::string unreachable = test::refusedUrl(refused, "");
    const struct {
        const char* name;
        std::string setting;
        std::string environment; // http_proxy and https_proxy
        const char* noProxy;
        bool https;
        bool arrives;
        bool throughProxy;
    } cases[] = {
        {"setting with credentials", proxy.address(true), "", nullptr, false, true, true},
        {"setting with credentials, https tunnelled", proxy.address(true), "", nullptr, true, true, true},
        {"setting without credentials", proxy.address(false), "", nullptr, false, false, true},
        {"setting without credentials, https", proxy.address(false), "", nullptr, true, false, true},
        {"setting over the environment", proxy.address(true), unreachable, nullptr, false, true, true},
        {"environment with credentials", "", proxy.address(true), nullptr, false, true, true},
        {"environment, https", "", proxy.address(true), nullptr, true, true, true},
        {"environment, host in no_proxy", "", proxy.address(true), "127.0.0.1", false, true, false},
        {"setting ignores no_proxy", proxy.address(true), "", "127.0.0.1", false, true, true},
    };
    for (const auto& c : cases) {
        test::clearProxyEnvironment();
        if (!c.environment.empty()) {
            ::setenv("http_proxy", c.environment.c_str(), 1);
            ::setenv("https_proxy", c.environment.c_str(), 1);
        }
        if (c.noProxy) {
            ::setenv("no_proxy", c.noProxy, 1);
        }
        os::setNetworkOptions({c.setting, caFile("ca.pem")});
        const LoopbackServer& origin = c.https ? m_https : m_http;
        const std::size_t linesBefore = proxy.requestLines().size();
        const int refusalsBefore = proxy.refusals();

        std::vector<text::Text> messages;
        const text::Bytes manifest = m_transport.fetchPage(origin.url("/app/1.txt"));
        const text::Bytes file = m_transport.download(origin.url("/files/f"), {}, quietServices(messages));

        EXPECT_EQ(manifest == manifestText, c.arrives) << c.name;
        EXPECT_EQ(file == fileBytes, c.arrives) << c.name;
        const std::vector<std::string> lines = proxy.requestLines();
        const std::size_t seen = lines.size() - linesBefore;
        if (!c.throughProxy) {
            EXPECT_EQ(seen, 0U) << c.name;
            continue;
        }
        ASSERT_GE(seen, 2U) << c.name;
        const std::string expectedLine = c.https ? "CONNECT 127.0.0.1:" + std::to_string(origin.port())
                                                 : "GET " + origin.url("/app/1.txt");
        EXPECT_EQ(lines[linesBefore].rfind(expectedLine, 0), 0U) << c.name << ": " << lines[linesBefore];
        // Without credentials every request is refused; with them the client answers the 407 it met.
        if (!c.arrives) {
            EXPECT_GE(proxy.refusals() - refusalsBefore, 2) << c.name;
        }
        EXPECT_EQ(static_cast<std::size_t>(proxy.refusals() - refusalsBefore) < seen, c.arrives) << c.name;
    }
}

TEST(ProxyForDisplayTest, PasswordNeverShows) {
    const struct {
        const char* proxy;
        const char* shown;
    } cases[] = {
        {"http://seller:s3cret@proxy.lan:3128", "http://seller:***@proxy.lan:3128"},
        {"seller:p@ss@proxy.lan:3128", "seller:***@proxy.lan:3128"},
        {"http://seller@proxy.lan:3128", "http://seller@proxy.lan:3128"},
        {"http://proxy.lan:3128", "http://proxy.lan:3128"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(os::proxyForDisplay(c.proxy), c.shown) << c.proxy;
    }
}

} // namespace
} // namespace qiwu::http
