/*
 * Writes small ini files into temporary folders, loads them with Settings::load and compares the
 * fields with what the file says or with the constants of namespace compiled. Using those
 * constants instead of literals keeps the tests valid when a build is given other defaults. One
 * test passes two files to load, and another leaves the files aside and checks how
 * installationFolderOf chooses a folder. Each test makes folders of its own, so no file passes
 * from one test to the next.
 */
#include "common/state/Settings.h"

#include "common/state/InstallationFolder.h"

#include "SettingsDefaults.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

namespace qiwu::state {
namespace {

// The folder stays empty, so load is given a path that names no file and has to fill the fields
// from the constants.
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

// Only digits, with or without blanks around them, count as a number. A value is taken whole or
// not at all: 12MB gives the default, not 12, and 0 and signed values give it too.
TEST(SettingsTest, NumbersTakeOnlyAPositiveNumber) {
    const struct {
        const char* written;
        std::optional<std::uint64_t> expected; // nothing: the default
    } cases[] = {
        {"16777216", 16777216}, {" 1 ", 1}, {"0", {}}, {"-5", {}}, {"+5", {}}, {"12MB", {}}, {"", {}},
    };
    // The pointer to member lets one loop check both fields; each row ties a key in the file to
    // the field it fills and the default it falls back to.
    const struct {
        const char* key;
        std::uint64_t Settings::*field;
        std::uint64_t compiledDefault;
    } keys[] = {{"max_download_bytes", &Settings::maxDownloadBytes, compiled::maxDownloadBytes},
                {"start_watch_seconds", &Settings::startWatchSeconds, compiled::startWatchSeconds}};
    for (const auto& key : keys) {
        for (const auto& c : cases) {
            // A new folder for each pair of key and value, so a rejected value cannot be hidden by
            // a file left from the pair before.
            test::TempFolder folder;
            test::writeNative(folder.native() / "qiwu.ini",
                              std::string("[settings]\n") + key.key + "=" + c.written + "\n");
            EXPECT_EQ(Settings::load(folder / "qiwu.ini").*key.field,
                      c.expected.value_or(key.compiledDefault))
                << key.key << "=" << c.written;
        }
    }
}

// Section and key names match without regard to case, as [Settings] and SITE_HOST show. Blanks
// around a value go but those inside stay, so " a, b " becomes "a, b". An empty pay_host counts as
// not set, and support_contact is ignored because it stands under [other].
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

// The release keys come from the installation's file alone: the program's own file neither adds keys
// nor keeps them once the installation has none.
TEST(SettingsTest, ReleaseKeysComeFromTheKeysFileAlone) {
    test::TempFolder own;
    test::TempFolder installation;
    test::writeNative(own.native() / "qiwu.ini", "[settings]\nupdate_host=own\nrelease_keys=OLD,NEW\n");
    test::writeNative(installation.native() / "qiwu.ini", "[settings]\nupdate_host=x\nrelease_keys=NEW\n");
    // With two files, update_host is taken from the first although the second sets it to x, while
    // release_keys follows the second.
    const Settings settings = Settings::load(own / "qiwu.ini", installation / "qiwu.ini");
    EXPECT_EQ(settings.updateHost, "own");
    EXPECT_EQ(settings.releaseKeys, "NEW");
    // The first file still lists OLD,NEW here, so getting the compiled keys shows that its list is
    // not used as a fallback.
    test::writeNative(installation.native() / "qiwu.ini", "[settings]\n");
    EXPECT_EQ(Settings::load(own / "qiwu.ini", installation / "qiwu.ini").releaseKeys, compiled::releaseKeys);
}

// A user's own copy, reached by whatever path, has the compiled-in installation; any other folder is
// its own installation.
TEST(SettingsTest, InstallationOfAUsersCopyIsTheCompiledInFolder) {
    test::TempFolder folder;
    const std::filesystem::path copy = folder.native() / "data" / "qiwu-platform";
    std::filesystem::create_directories(copy);
    const std::string installed = "/opt/qiwu-platform";
    const auto expectInstallation = [&](const std::filesystem::path& program, const std::string& userCopy,
                                        const std::string& expected) {
        EXPECT_EQ(installationFolderOf(program.string(), userCopy, installed), expected)
            << program << " as " << userCopy;
    };
    // Only the first call has the program in the user's copy. The second runs from another folder,
    // and the third has no user's copy at all, so both get the program's own folder back
    // unchanged.
    expectInstallation(copy, copy.string(), installed);
    expectInstallation(folder.native(), copy.string(), folder.native().string());
    expectInstallation(copy, "", copy.string());

    // The user's copy named through a link to its folder.
    std::error_code error;
    // The overload with an error code reports a refused link without throwing, so the test can
    // skip the rest instead of failing.
    std::filesystem::create_directory_symlink(folder.native() / "data", folder.native() / "linked", error);
    if (error) {
        GTEST_SKIP() << "no folder link can be made here (" << error.message() << "): Wine makes none";
    }
    // The two paths differ as text but lead to one folder, so comparing the strings alone would
    // miss the match. The next call adds a trailing separator, which must not matter either.
    expectInstallation(copy, (folder.native() / "linked" / "qiwu-platform").string(), installed);
    expectInstallation(copy, (folder.native() / "linked" / "qiwu-platform" / "").string(), installed);
}

TEST(SettingsTest, MalformedFileFallsBackToDefaults) {
    test::TempFolder folder;
    // The length is given because a plain literal would end at the zero byte, after 15 of the 29
    // bytes. The header is never closed and update_host comes after the zero, so the host keeps
    // its default.
    test::writeNative(folder.native() / "qiwu.ini",
                      std::string("\x01\xff[settings\n==\n\0update_host=x", 29));
    const Settings settings = Settings::load(folder / "qiwu.ini");
    EXPECT_EQ(settings.updateHost, compiled::updateHost);
}

} // namespace
} // namespace qiwu::state
