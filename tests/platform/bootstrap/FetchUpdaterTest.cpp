// The bootstrap's fetch of "up.ryx" with signed releases, over a real loopback server: the updater is
// written only from a signed manifest of the unit "up" that is current and has an expiry that has not
// passed, and only with the signed size and SHA-256; without release keys the manifest is taken as it
// comes.
#include "platform/bootstrap/FetchUpdater.h"

#include "common/http/UpdateTransport.h"
#include "common/protocol/AcceptedSequences.h"
#include "common/protocol/FileDigest.h"
#include "common/protocol/ReleaseSigning.h"
#include "tests/common/http/LoopbackServer.h"
#include "tests/common/http/TestServers.h"
#include "tests/support/LoopbackSocket.h"
#include "tests/support/ShortDigest.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <set>
#include <string>

namespace qiwu::platform {
namespace {

namespace fs = std::filesystem;

enum class Served {
    Intact,
    WrongSha256,
    WrongSize,
    LongerThanSigned,
    SignatureRemoved,
    OtherUnit,
    Expired,
    NeverExpires
};

struct Case {
    const char* name;
    bool keyConfigured;
    Served served;
    bool written;
};

std::string signedUpdaterManifest(const protocol::SigningKey& key, const std::string& address,
                                  const std::string& updater, Served served) {
    protocol::ReleaseFacts facts{std::string(protocol::updaterUnit), 5, std::time(nullptr) + 3600,
                                 protocol::FileCheck{protocol::sha256Hex(updater), updater.size()}};
    switch (served) {
    case Served::WrongSha256:
        facts.updaterFile->sha256 = protocol::sha256Hex(updater + "x");
        break;
    case Served::WrongSize:
        facts.updaterFile->size += 1;
        break;
    case Served::LongerThanSigned:
        facts.updaterFile->size -= 1;
        break;
    case Served::OtherUnit:
        facts.unit = "pt";
        break;
    case Served::Expired:
        facts.expiresAt = std::time(nullptr) - 60;
        break;
    case Served::NeverExpires:
        facts.expiresAt = std::nullopt;
        break;
    default:
        break;
    }
    const std::string plain =
        "[v]1[/v]\r\n[w][/w]\r\n[up]up.ryx|" + test::shortMd5(updater) + "|" + address + "[/up]\r\n";
    std::string text = protocol::signManifest(plain, facts, key).value;
    return served == Served::SignatureRemoved ? text.substr(0, text.find("[sign]")) : text;
}

// The names in the install folder after a fetch, but the record of accepted sequences, which an
// accepted signed manifest adds.
std::set<std::string> folderNames(const test::TempFolder& folder) {
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder.native())) {
        names.insert(entry.path().filename().string());
    }
    names.erase(std::string(protocol::acceptedSequencesFileName));
    return names;
}

std::set<std::string> updaterOnly(bool written) {
    return written ? std::set<std::string>{"up.ryx"} : std::set<std::string>{};
}

// A "Vm...:" line of this process's status, in KiB.
long statusKiB(std::string_view field) {
    const std::string status = test::readNative("/proc/self/status");
    const std::size_t at = status.find(field);
    return at == std::string::npos ? -1 : std::stol(status.substr(at + field.size()));
}

TEST(FetchUpdater, WritesTheUpdaterOnlyAsSigned) {
    const auto key = protocol::SigningKey::generate().value;
    const std::string updater = "#!/bin/sh\nexit 0\n";
    const Case cases[] = {
        {"NoKeyUnsigned", false, Served::SignatureRemoved, true},
        {"Intact", true, Served::Intact, true},
        {"WrongSha256", true, Served::WrongSha256, false},
        {"WrongSize", true, Served::WrongSize, false},
        {"LongerThanSigned", true, Served::LongerThanSigned, false},
        {"SignatureRemoved", true, Served::SignatureRemoved, false},
        {"OtherUnit", true, Served::OtherUnit, false},
        {"Expired", true, Served::Expired, false},
        {"NeverExpires", true, Served::NeverExpires, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const test::TempFolder folder;
        test::LoopbackServer server;
        std::string manifest;
        server.server().Get("/app/up/1.txt", [&](const httplib::Request&, httplib::Response& response) {
            response.set_content(manifest, "text/plain");
        });
        server.server().Get("/files/up.ryx", [&](const httplib::Request&, httplib::Response& response) {
            response.set_content(updater, "application/octet-stream");
        });
        server.start();
        manifest = signedUpdaterManifest(*key, server.url("/files/up.ryx"), updater, c.served);

        http::HttpUpdateTransport transport(1 << 20);
        bool mismatchReported = false;
        bool started = false;
        FetchServices services{.transport = transport,
                               .updateHost = "127.0.0.1:" + std::to_string(server.port()),
                               .folder = folder.path()};
        services.reportDigestMismatch = [&] { mismatchReported = true; };
        services.startProgram = [&](std::string_view) { return started = true; };
        if (c.keyConfigured) {
            services.releaseKeys = std::vector<protocol::PublicKey>{key->publicKey()};
        }
        fetchUpdater(services);

        EXPECT_TRUE(started);
        const fs::path written = folder.native() / "up.ryx";
        EXPECT_EQ(fs::exists(written), c.written);
        if (c.written) {
            EXPECT_EQ(test::readNative(written), updater);
        }
        EXPECT_EQ(mismatchReported, c.served == Served::WrongSha256 || c.served == Served::WrongSize ||
                                        c.served == Served::LongerThanSigned);
        EXPECT_EQ(folderNames(folder), updaterOnly(c.written));
    }
}

// A download that passes the cap of an unsigned updater, whether announced, sent without a length or
// never ending, leaves neither "up.ryx" nor a part of it.
TEST(FetchUpdater, AnUpdaterPastTheCapLeavesNothing) {
    test::clearProxyEnvironment();
    constexpr std::size_t capBytes = std::size_t{1} << 20;
    const test::NamedReply replies[] = {
        {"announced past the cap", {test::okReply(std::string(capBytes + 1, 'a'))}},
        {"past the cap without a length",
         {"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + std::string(capBytes + 1, 'b')}},
        {"endless chunked body", test::endlessChunkedReply(std::size_t{256} << 20)},
    };
    for (const test::NamedReply& reply : replies) {
        SCOPED_TRACE(reply.name);
        const test::TempFolder folder;
        test::RawHttpServer files(reply.reply);
        // No digest to compare: only the cap stands in the way.
        test::RawHttpServer manifests(test::RawHttpServer::Reply{
            test::okReply("[v]1[/v]\r\n[w][/w]\r\n[up]up.ryx||" + files.url("/files/up.ryx") + "[/up]\r\n")});
        http::HttpUpdateTransport transport(capBytes);
        FetchServices services{.transport = transport,
                               .updateHost = "127.0.0.1:" + std::to_string(manifests.port()),
                               .folder = folder.path()};
        bool told = false;
        services.notify = [&](const text::Text&) { told = true; };

        fetchUpdater(services);

        EXPECT_TRUE(told);
        EXPECT_EQ(folderNames(folder), std::set<std::string>{});
    }
}

// With the update server down, the updater's manifest comes from the next host of "update_host", and
// the updater from the same path there when the address the manifest names cannot be reached.
TEST(FetchUpdater, TheUpdaterComesFromAMirrorWhenTheServerIsDown) {
    test::clearProxyEnvironment();
    const test::RefusingPort down;
    const std::string downHost = "127.0.0.1:" + std::to_string(down.port());
    const std::string updater = "the updater";
    test::RawHttpServer mirror(test::routes({
        {"/app/up/1.txt",
         [&](const std::string&) {
             return test::RawHttpServer::Reply{test::okReply("[v]1[/v]\r\n[w][/w]\r\n[up]up.ryx|" +
                                                             test::shortMd5(updater) + "|http://" + downHost +
                                                             "/files/up.ryx[/up]\r\n")};
         }},
        {"/files/up.ryx",
         [&](const std::string&) { return test::RawHttpServer::Reply{test::okReply(updater)}; }},
    }));
    const test::TempFolder folder;
    http::HttpUpdateTransport transport(1024 * 1024);
    const std::string mirrorHost = "127.0.0.1:" + std::to_string(mirror.port());
    FetchServices services{
        .transport = transport, .updateHost = downHost + "," + mirrorHost, .folder = folder.path()};
    bool told = false;
    services.notify = [&](const text::Text&) { told = true; };

    fetchUpdater(services);

    EXPECT_FALSE(told);
    EXPECT_EQ(test::readNative(folder.native() / "up.ryx"), updater);
    EXPECT_EQ(test::readNative(folder.native() / "release.mirror"), "host=" + mirrorHost + "\r\n");
}

// "up.ryx" goes to disk as it comes: an updater far larger than the memory the fetch may take is
// written whole while the process's peak memory stays well below its size.
TEST(FetchUpdater, StreamsALargeUpdaterWithoutHoldingItWhole) {
    test::clearProxyEnvironment();
    constexpr std::size_t size = std::size_t{64} << 20;
    std::string pattern(std::size_t{64} << 10, '\0');
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        pattern[i] = static_cast<char>(i * 7 % 251);
    }
    protocol::ContentDigests digests(protocol::DigestKinds::Md5);
    for (std::size_t sent = 0; sent < size; sent += pattern.size()) {
        digests.add(pattern);
    }
    // The server sends the content from the one pattern, so that only the fetch could hold it.
    test::LoopbackServer server;
    server.server().Get("/files/up.ryx", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider(size, "application/octet-stream",
                                      [&](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                          const std::size_t at = offset % pattern.size();
                                          return sink.write(pattern.data() + at,
                                                            std::min(length, pattern.size() - at));
                                      });
    });
    std::string manifest;
    server.server().Get("/app/up/1.txt", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(manifest, "text/plain");
    });
    server.start();
    manifest = "[v]1[/v]\r\n[w][/w]\r\n[up]up.ryx|" + digests.shortMd5() + "|" + server.url("/files/up.ryx") +
               "[/up]\r\n";
    const test::TempFolder folder;
    http::HttpUpdateTransport transport(size);
    FetchServices services{.transport = transport,
                           .updateHost = "127.0.0.1:" + std::to_string(server.port()),
                           .folder = folder.path()};
    // The peak from here on: writing 5 resets it to the memory held now.
    test::writeNative("/proc/self/clear_refs", "5");
    const long before = statusKiB("VmHWM:");

    fetchUpdater(services);

    const long grown = statusKiB("VmHWM:") - before;
    EXPECT_EQ(fs::file_size(folder.native() / "up.ryx"), size);
    EXPECT_EQ(folderNames(folder), updaterOnly(true));
    // Held whole, the updater alone would grow the peak by its size; streamed, by the pieces in flight,
    // which the sanitizer build's allocator keeps longer (19 MiB seen there).
    EXPECT_LT(grown, static_cast<long>(size / 1024 / 2)) << "KiB grown";
}

} // namespace
} // namespace qiwu::platform
