// The internet client over WinInet against loopback servers: the HTTP tests' own for plain HTTP, and
// for HTTPS a Linux one beside Wine (https-server.sh), whose folder QIWU_HTTPS_FOLDER names.
#include "common/os/InternetClient.h"

#include "common/os/NetworkOptions.h"

#include "tests/common/http/TestServers.h"
#include "tests/support/LoopbackSocket.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>
#include <windows.h>

#include <wincrypt.h>

namespace qiwu::os {
namespace {

using namespace std::chrono_literals;

using test::RawHttpServer;

const std::string fileBody = "0123456789abcdef";

// Serves content at path as a file server does, and takes the request and never answers at "/stall",
// for the deadlines.
RawHttpServer::Responder fileAt(const std::string& path, const std::string& content) {
    return test::routes({
        {path, [content](const std::string& request) { return test::fileReply(request, content); }},
        {"/stall",
         [](const std::string&) {
             return RawHttpServer::Reply{"", std::string::npos, 600'000};
         }},
    });
}

// The Range header of the server's last request, empty without one.
std::string lastRange(const RawHttpServer& server) {
    const std::vector<std::string> requests = server.requests();
    return requests.empty() ? std::string() : test::headerValue(requests.back(), "Range");
}

struct Response {
    bool sent = false;
    std::string status; // the status line
    std::string body;
    bool timedOut = false;
};

Response get(const std::string& host, int port, const std::string& path, const std::string& headers = {},
             RequestFlag flags = RequestFlag::None, TransferLimits limits = {}) {
    Response response;
    std::optional<InternetSession> session = InternetSession::open("qiwu-test", ProxyAccess::Direct);
    if (!session) {
        return response;
    }
    session->setLimits(limits);
    std::optional<InternetConnection> connection = session->connect(host, port);
    std::optional<InternetRequest> request =
        connection ? connection->openRequest("GET", path, "HTTP/1.1", flags) : std::nullopt;
    if (!request) {
        return response;
    }
    response.sent = request->send(headers, {});
    response.timedOut = request->timedOut();
    if (!response.sent) {
        return response;
    }
    const text::Text head = request->rawHeaders().value_or("");
    response.status = head.substr(0, head.find("\r\n"));
    char buffer[4];
    while (const std::optional<std::size_t> got = request->read(buffer, sizeof buffer)) {
        if (*got == 0) {
            break;
        }
        response.body.append(buffer, *got);
    }
    return response;
}

TEST(InternetClientWin32Test, AnswersOfAPlainServer) {
    RawHttpServer server(fileAt("/file", fileBody));
    struct Case {
        const char* name;
        std::string path;
        std::string headers;
        std::string status;
        std::string body;
    };
    const Case cases[] = {
        {"whole", "/file", "", "HTTP/1.1 200 OK", fileBody},
        {"a range", "/file", "Range: bytes=2-5", "HTTP/1.1 206 Partial Content", "2345"},
        {"open-ended range from an offset", "/file", "Range: bytes=10-", "HTTP/1.1 206 Partial Content",
         "abcdef"},
        {"missing", "/none", "", "HTTP/1.1 404 Not Found", "not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Response response = get("127.0.0.1", server.port(), c.path, c.headers);
        ASSERT_TRUE(response.sent);
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(response.body, c.body);
        EXPECT_EQ(lastRange(server), c.headers.empty() ? "" : c.headers.substr(7));
    }
}

TEST(InternetClientWin32Test, OpensAWholeAddress) {
    RawHttpServer server(fileAt("/a%20b", "spaced"));
    std::optional<InternetSession> session = InternetSession::open("qiwu-test", ProxyAccess::Direct);
    ASSERT_TRUE(session);
    std::optional<InternetRequest> request = session->openUrl(
        "http://127.0.0.1:" + std::to_string(server.port()) + "/a b", "Range: bytes=1-", RequestFlag::None);
    ASSERT_TRUE(request);
    EXPECT_TRUE(request->rawHeaders()->starts_with("HTTP/1.1 206"));
    EXPECT_EQ(lastRange(server), "bytes=1-");
    EXPECT_FALSE(session->openUrl("ftp://127.0.0.1/", "", RequestFlag::None));
}

TEST(InternetClientWin32Test, FailsWithoutAServerAndPastItsDeadline) {
    const test::RefusingPort refusing;
    const Response refused = get("127.0.0.1", refusing.port(), "/file");
    EXPECT_FALSE(refused.sent);
    EXPECT_FALSE(refused.timedOut);

    RawHttpServer server(fileAt("/file", fileBody));
    TransferLimits limits;
    limits.total = 1500ms;
    const auto start = std::chrono::steady_clock::now();
    const Response stalled = get("127.0.0.1", server.port(), "/stall", {}, RequestFlag::None, limits);
    EXPECT_FALSE(stalled.sent);
    EXPECT_TRUE(stalled.timedOut);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

// WinInet cannot check a server against the authorities of "ca_file": with the file set, no https
// request goes out, not even a connection, while plain http goes on as before.
TEST(InternetClientWin32Test, MakesNoHttpsRequestWithACaFileItCannotHonour) {
    test::LoopbackListener listener;
    std::atomic<bool> connected{false};
    // Every connection is closed at once: a handshake fails there without waiting.
    std::thread acceptor([&] {
        while (listener.accept()) {
            connected = true;
        }
    });
    RawHttpServer plain(fileAt("/file", fileBody));
    setNetworkOptions({"", "C:\\maker-ca.pem"});
    const Response secure = get("127.0.0.1", listener.port(), "/file", {}, RequestFlag::Secure);
    const Response unsecured = get("127.0.0.1", plain.port(), "/file");
    setNetworkOptions({});
    listener.stop();
    acceptor.join();
    EXPECT_FALSE(secure.sent);
    EXPECT_FALSE(connected) << "the https request reached the server";
    EXPECT_TRUE(unsecured.sent);
    EXPECT_FALSE(honoursCaFile());
}

// The system's certificate store decides: a certificate for "localhost" that the store does not
// trust fails the request; once the machine's root store holds it, the request goes through, to that
// name only.
//
// Wine (8) trusts no root added at run time: its chain engine takes the roots from the Linux system's
// store, and a certificate added to a root store of Wine's own still checks as CERT_TRUST_IS_UNTRUSTED_ROOT.
// The trusted half then says so and is skipped; it needs Windows, or a machine whose Linux store
// trusts the test certificate, which a test must not change.
class SecureWin32Test : public ::testing::Test {
protected:
    void SetUp() override {
        const char* folder = std::getenv("QIWU_HTTPS_FOLDER");
        ASSERT_NE(folder, nullptr) << "run by CTest, with the https-server fixture";
        m_folder = folder;
        std::ifstream portFile(m_folder + "/port");
        portFile >> m_port;
        ASSERT_GT(m_port, 0);
    }
    void TearDown() override {
        if (m_added != nullptr) {
            CertDeleteCertificateFromStore(m_added);
        }
    }
    // Adds the server's certificate to the machine's root store; true when the system's chain check
    // trusts it afterwards.
    bool trustServer() {
        std::ifstream pemFile(m_folder + "/localhost.pem", std::ios::binary);
        const std::string pem{std::istreambuf_iterator<char>(pemFile), std::istreambuf_iterator<char>()};
        DWORD size = 0;
        CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER, nullptr,
                             &size, nullptr, nullptr);
        std::string der(size, '\0');
        if (size == 0 ||
            !CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                                  reinterpret_cast<BYTE*>(der.data()), &size, nullptr, nullptr)) {
            ADD_FAILURE() << "the certificate does not read";
            return false;
        }
        const HCERTSTORE root =
            CertOpenStore(CERT_STORE_PROV_SYSTEM_A, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, "ROOT");
        const bool added = root != nullptr &&
                           CertAddEncodedCertificateToStore(root, X509_ASN_ENCODING,
                                                            reinterpret_cast<const BYTE*>(der.data()), size,
                                                            CERT_STORE_ADD_REPLACE_EXISTING, &m_added);
        if (root != nullptr) {
            CertCloseStore(root, 0);
        }
        if (!added) {
            ADD_FAILURE() << "the certificate could not be added to the root store";
            return false;
        }
        CERT_CHAIN_PARA parameters{};
        parameters.cbSize = sizeof parameters;
        PCCERT_CHAIN_CONTEXT chain = nullptr;
        if (!CertGetCertificateChain(nullptr, m_added, nullptr, nullptr, &parameters, 0, nullptr, &chain)) {
            return false;
        }
        const bool trusted = chain->TrustStatus.dwErrorStatus == CERT_TRUST_NO_ERROR;
        CertFreeCertificateChain(chain);
        return trusted;
    }

    std::string m_folder;
    int m_port = 0;
    PCCERT_CONTEXT m_added = nullptr;
};

TEST_F(SecureWin32Test, FailsForACertificateNoStoreTrusts) {
    const Response untrusted = get("localhost", m_port, "/body.txt", {}, RequestFlag::Secure);
    EXPECT_FALSE(untrusted.sent);
    EXPECT_FALSE(untrusted.timedOut);
}

TEST_F(SecureWin32Test, GoesThroughForATrustedCertificateOfThatName) {
    if (!trustServer()) {
        GTEST_SKIP() << "this system does not trust a root added at run time (Wine takes its roots from the "
                        "Linux store): the trusted case needs Windows";
    }
    const Response trusted = get("localhost", m_port, "/body.txt", {}, RequestFlag::Secure);
    ASSERT_TRUE(trusted.sent);
    EXPECT_TRUE(trusted.status.starts_with("HTTP/1.0 200")) << trusted.status;
    EXPECT_EQ(trusted.body, "secure body");
    const Response otherName = get("127.0.0.1", m_port, "/body.txt", {}, RequestFlag::Secure);
    EXPECT_FALSE(otherName.sent) << "the certificate names localhost only";
}

} // namespace
} // namespace qiwu::os
