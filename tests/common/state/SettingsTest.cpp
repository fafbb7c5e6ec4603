#include "common/state/Settings.h"

#include "SettingsDefaults.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <optional>

namespace qiwu::state {
namespace {

TEST(SettingsTest, MissingFileGivesCompiledDefaults) {
    test::TempFolder folder;
    const Settings settings = Settings::load(folder / "qiwu.ini");
    EXPECT_EQ(settings.updateHost, compiled::updateHost);
    EXPECT_EQ(settings.siteHost, compiled::siteHost);
    EXPECT_EQ(settings.payHost, compiled::payHost);
    EXPECT_EQ(settings.supportContact, compiled::supportContact);
    EXPECT_EQ(settings.maxDownloadBytes, compiled::maxDownloadBytes);
    EXPECT_EQ(settings.releaseKeys, compiled::releaseKeys);
    EXPECT_EQ(settings.locale, compiled::locale);
    EXPECT_EQ(settings.startWatchSeconds, compiled::startWatchSeconds);
    EXPECT_EQ(settings.proxy, compiled::proxy);
    EXPECT_EQ(settings.caFile, compiled::caFile);
}

TEST(SettingsTest, NumbersTakeOnlyAPositiveNumber) {
    const struct {
        const char* written;
        std::optional<std::uint64_t> expected; // nothing: the default
    } cases[] = {
        {"16777216", 16777216}, {" 1 ", 1}, {"0", {}}, {"-5", {}}, {"+5", {}}, {"12MB", {}}, {"", {}},
    };
    const struct {
        const char* key;
        std::uint64_t Settings::*field;
        std::uint64_t compiledDefault;
    } keys[] = {{"max_download_bytes", &Settings::maxDownloadBytes, compiled::maxDownloadBytes},
                {"start_watch_seconds", &Settings::startWatchSeconds, compiled::startWatchSeconds}};
    for (const auto& key : keys) {
        for (const auto& c : cases) {
            test::TempFolder folder;
            test::writeNative(folder.native() / "qiwu.ini",
                              std::string("[settings]\n") + key.key + "=" + c.written + "\n");
            EXPECT_EQ(Settings::load(folder / "qiwu.ini").*key.field,
                      c.expected.value_or(key.compiledDefault))
                << key.key << "=" << c.written;
        }
    }
}

TEST(SettingsTest, FileOverridesKeyByKey) {
    test::TempFolder folder;
    test::writeNative(folder.native() / "qiwu.ini",
                      "; trial install\n[Settings]\nupdate_host = 127.0.0.1\nSITE_HOST=127.0.0.1:8080\n"
                      "pay_host=\nbranding_marker_key=1234\nrelease_keys= a, b \nlocale=en_US\n"
                      "proxy=http://u:p@127.0.0.1:3128\nca_file=/etc/qiwu/ca.pem\n[other]\n"
                      "support_contact=not this one\n");
    const Settings settings = Settings::load(folder / "qiwu.ini");
    EXPECT_EQ(settings.updateHost, "127.0.0.1");
    EXPECT_EQ(settings.siteHost, "127.0.0.1:8080");
    EXPECT_EQ(settings.payHost, compiled::payHost);
    EXPECT_EQ(settings.supportContact, compiled::supportContact);
    EXPECT_EQ(settings.brandingMarkerKey, "1234");
    EXPECT_EQ(settings.releaseKeys, "a, b");
    EXPECT_EQ(settings.locale, "en_US");
    EXPECT_EQ(settings.brandingSeparator, compiled::brandingSeparator);
    EXPECT_EQ(settings.proxy, "http://u:p@127.0.0.1:3128");
    EXPECT_EQ(settings.caFile, "/etc/qiwu/ca.pem");
}

TEST(SettingsTest, MalformedFileFallsBackToDefaults) {
    test::TempFolder folder;
    test::writeNative(folder.native() / "qiwu.ini",
                      std::string("\x01\xff[settings\n==\n\0update_host=x", 29));
    const Settings settings = Settings::load(folder / "qiwu.ini");
    EXPECT_EQ(settings.updateHost, compiled::updateHost);
}

} // namespace
} // namespace qiwu::state
