// The bootstrap's fetch of "up.ryx" with signed releases, over a real loopback server: the updater is
// written only from a signed manifest of the unit "up" that is current and has an expiry that has not
// passed, and only with the signed size and SHA-256; without release keys the manifest is taken as it
// comes.
#include "platform/bootstrap/FetchUpdater.h"

#include "common/http/UpdateTransport.h"
#include "common/protocol/FileDigest.h"
#include "common/protocol/ReleaseSigning.h"
#include "tests/common/http/TestServers.h"
#include "tests/support/ShortDigest.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>

namespace qiwu::platform {
namespace {

namespace fs = std::filesystem;

enum class Served { Intact, WrongSha256, WrongSize, SignatureRemoved, OtherUnit, Expired, NeverExpires };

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

TEST(FetchUpdater, WritesTheUpdaterOnlyAsSigned) {
    const auto key = protocol::SigningKey::generate().value;
    const std::string updater = "#!/bin/sh\nexit 0\n";
    const Case cases[] = {
        {"NoKeyUnsigned", false, Served::SignatureRemoved, true},
        {"Intact", true, Served::Intact, true},
        {"WrongSha256", true, Served::WrongSha256, false},
        {"WrongSize", true, Served::WrongSize, false},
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
        FetchServices services{
            transport, "127.0.0.1:" + std::to_string(server.port()), folder.path(), {}, {}, {}, {}, {}, {}};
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
        EXPECT_EQ(mismatchReported, c.served == Served::WrongSha256 || c.served == Served::WrongSize);
    }
}

} // namespace
} // namespace qiwu::platform
