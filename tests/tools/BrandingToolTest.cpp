// The branding tool as a program: the file it writes reads back in the launcher's reader with the same
// settings, and each kind of bad input ends with its message, its exit code and no file.
#include "common/os/Encoding.h"
#include "common/protocol/BrandingFile.h"
#include "common/state/Settings.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempFolder.h"
#include "tests/tools/ToolRuns.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace qiwu::tools {
namespace {

namespace fs = std::filesystem;

// In the order in which the tool takes them. Two of them are Chinese, so a text written without
// conversion from UTF-8 to GBK would not compare equal.
const std::vector<std::string> sixTexts = {
    "10000", "岚舟软件", "shop", "http://pay.example/p", "http://ads.example/", "备用"};

// The record that the reader should return for six UTF-8 texts. A text that cannot be converted
// becomes a marker string, so the comparison fails visibly instead of the helper stopping. The
// list must hold at least six items, as the indexes are not checked.
protocol::BrandingTexts gbkRecord(const std::vector<std::string>& utf8) {
    const auto gbk = [](const std::string& text) { return os::utf8ToGbk(text).value_or("<no GBK form>"); };
    return {gbk(utf8[0]), gbk(utf8[1]), gbk(utf8[2]), gbk(utf8[3]), gbk(utf8[4]), gbk(utf8[5])};
}

// Runs the tool against files in a folder of its own. GoogleTest builds a new fixture for each
// test, so no output or settings file of one test is there in the next.
class BrandingTool : public ::testing::Test {
protected:
    void SetUp() override {
        writeSettings("qiwu.ini", "KIT-SEP", "5731", "kqzvte");
        // A regular file where a path needs a folder: writing to "blocker/reg.ryx" has to fail,
        // whatever rights the user running the test has.
        test::writeNative(native("blocker"), "a file, not a folder");
    }

    // Writes the three branding keys and nothing else, with CRLF line ends. A name such as
    // "kit/qiwu.ini" needs its folder to exist already.
    void writeSettings(const std::string& name, const std::string& separator, const std::string& markerKey,
                       const std::string& suffix) const {
        test::writeNative(native(name), "[settings]\r\nbranding_separator=" + separator +
                                            "\r\nbranding_marker_key=" + markerKey +
                                            "\r\nbranding_key_suffix=" + suffix + "\r\n");
    }

    // "@/" at the start of an argument stands for the test's folder.
    std::vector<std::string> resolved(std::vector<std::string> arguments) const {
        for (std::string& argument : arguments) {
            // For example "@/reg.ryx" loses its first two characters and becomes reg.ryx inside
            // the test's folder. Arguments without the prefix, such as option names and the six
            // texts, pass unchanged.
            if (argument.starts_with("@/")) {
                argument = native(argument.substr(2)).string();
            }
        }
        return arguments;
    }

    fs::path native(const std::string& relative) const { return m_folder.native() / relative; }
    text::Text windowsForm(const std::string& relative) const { return m_folder / relative; }

    // The texts the launcher would read from the file, with the key material of the settings file
    // given; false when it reads none.
    bool readBack(const std::string& file, const std::string& settings,
                  protocol::BrandingTexts& texts) const {
        // The key material goes through the launcher's own settings loader rather than being
        // passed as literals, so the test also covers that the tool and the launcher take the same
        // values from one settings file.
        const state::Settings loaded = state::Settings::load(windowsForm(settings));
        protocol::BrandingContent content = protocol::readBrandingFile(
            test::readNative(native(file)),
            {loaded.brandingSeparator, loaded.brandingMarkerKey, loaded.brandingKeySuffix});
        // Leaves texts untouched when the file does not yield texts, so a caller that goes on to
        // compare them sees an empty record.
        if (content.kind != protocol::BrandingContent::Kind::Texts) {
            return false;
        }
        texts = std::move(content.texts);
        return true;
    }

private:
    test::TempFolder m_folder;
};

TEST_F(BrandingTool, WritesAFileTheLauncherReadsWithTheSameSettings) {
    std::vector<std::string> arguments = {"--settings", "@/qiwu.ini", "--output", "@/reg.ryx"};
    arguments.insert(arguments.end(), sixTexts.begin(), sixTexts.end());
    const test::ToolRun run = test::runTool("qiwu-branding", resolved(arguments));
    // The output is attached to the failure, since the exit code alone does not tell which check
    // of the tool ended the run.
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("qiwu-branding: wrote"), std::string::npos) << run.output;

    protocol::BrandingTexts record;
    EXPECT_TRUE(readBack("reg.ryx", "qiwu.ini", record));
    EXPECT_EQ(record, gbkRecord(sixTexts));

    // Other key material does not read it.
    writeSettings("other.ini", "KIT-SEP", "5732", "kqzvte");
    protocol::BrandingTexts other;
    // The marker key differs in its last digit alone, 5732 against 5731, while separator and
    // suffix are the same; one changed digit is enough for the reader to find no texts.
    EXPECT_FALSE(readBack("reg.ryx", "other.ini", other));
}

TEST_F(BrandingTool, TakesTheSettingsBesideItselfByDefault) {
    fs::create_directory(native("kit"));
    // The tool is run from a copy, so that the folder beside it belongs to the test and can hold a
    // qiwu.ini with values unlike those of the fixture's file.
    fs::copy_file(test::toolProgram("qiwu-branding"), native("kit/qiwu-branding"));
    writeSettings("kit/qiwu.ini", "KIT+SEP", "0815", "zyxwvu");

    // With sh -c, the first argument after the script becomes $0, here the copied tool, and the
    // rest become "$@". exec replaces the shell, so the exit code is the tool's own, and 2>&1 puts
    // its error messages into the output that is read. The "--" ends the options before the six
    // texts.
    std::vector<std::string> arguments = {"-c",
                                          "exec \"$0\" \"$@\" 2>&1",
                                          native("kit/qiwu-branding").string(),
                                          "--marker=1",
                                          "-o",
                                          native("reg.ryx").string(),
                                          "--"};
    arguments.insert(arguments.end(), sixTexts.begin(), sixTexts.end());
    test::ChildProcess process("/bin/sh", arguments);
    std::string output;
    // Reads to the end of the output before waiting for the exit, so the tool cannot block on a
    // full pipe.
    while (const std::optional<std::string> line = process.readLine()) {
        output += *line + "\n";
    }
    ASSERT_EQ(process.waitForExit(), 0) << output;
    EXPECT_NE(output.find("the qiwu.ini beside"), std::string::npos) << output;

    protocol::BrandingTexts record;
    // Reading back with kit/qiwu.ini shows which settings were used: the qiwu.ini of the fixture
    // holds another separator, marker key and suffix.
    EXPECT_TRUE(readBack("reg.ryx", "kit/qiwu.ini", record));
    EXPECT_EQ(record, gbkRecord(sixTexts));
}

TEST_F(BrandingTool, ReportsBadInputWithItsExitCodeAndWritesNothing) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments; // the six texts are appended when texts is true
        bool texts;
        int exitCode;
        std::string message;
    };
    const std::vector<std::string> out = {"--settings", "@/qiwu.ini", "-o", "@/reg.ryx"};
    // Takes the first list by value, so out stays as it is for the next row.
    const auto plus = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // Exit code 2 goes with bad arguments, such as a wrong number of texts or a text that cannot
    // be stored; 1 goes with settings that are absent or malformed and with an output that cannot
    // be written.
    const Case cases[] = {
        {"FiveTexts", plus(out, {"1", "2", "3", "4", "5"}), false, 2, "expected six texts"},
        {"SevenTexts", plus(out, {"1", "2", "3", "4", "5", "6", "7"}), false, 2,
         "expected six texts (SUPPORT-CONTACT ... SPARE-TEXT), got 7"},
        {"NoOutput", {"--settings", "@/qiwu.ini"}, true, 2, "no output file"},
        {"UnknownOption", plus(out, {"--colour", "red"}), true, 2, "unknown option --colour"},
        {"FieldSeparatorInAText", plus(out, {"1", "2", "a|~|b", "4", "5", "6"}), false, 2,
         "WEB-SITE holds the field separator"},
        {"TextEndingInBarTilde", plus(out, {"1", "name|~", "3", "4", "5", "6"}), false, 2,
         "COMPANY-NAME ends in \"|~\""},
        {"TextWithoutGbkForm", plus(out, {"1", "2", "3", "4", "5", "\xF0\x9F\x98\x80"}), false, 2,
         "SPARE-TEXT is not UTF-8 or holds characters that GBK lacks"},
        {"TextNotUtf8", plus(out, {"\xFF", "2", "3", "4", "5", "6"}), false, 2,
         "SUPPORT-CONTACT is not UTF-8"},
        {"OutputInMissingFolder",
         {"--settings", "@/qiwu.ini", "-o", "@/no/such/reg.ryx"},
         true,
         1,
         "cannot write"},
        {"OutputBelowAFile",
         {"--settings", "@/qiwu.ini", "-o", "@/blocker/reg.ryx"},
         true,
         1,
         "cannot write"},
        {"MissingSettingsFile", {"--settings", "@/none.ini", "-o", "@/reg.ryx"}, true, 1, "no settings file"},
        {"SeparatorOfSix",
         {"--settings", "@/six.ini", "-o", "@/reg.ryx"},
         true,
         1,
         "the branding separator must be 7 printable ASCII"},
        {"SeparatorOfEight",
         {"--settings", "@/eight.ini", "-o", "@/reg.ryx"},
         true,
         1,
         "the branding separator must be 7 printable ASCII"},
        {"MarkerKeyNotDigits",
         {"--settings", "@/letters.ini", "-o", "@/reg.ryx"},
         true,
         1,
         "the branding marker key must be 4 ASCII digits"},
        {"SuffixWithCapitals",
         {"--settings", "@/capitals.ini", "-o", "@/reg.ryx"},
         true,
         1,
         "the branding key suffix must be 6 lower-case ASCII letters"},
    };
    // Each file breaks one rule and keeps the other values valid, so the message can come from
    // that rule alone: "KIT-SE" has 6 characters and "KIT-SEPP" has 8 where 7 are needed.
    writeSettings("six.ini", "KIT-SE", "5731", "kqzvte");
    writeSettings("eight.ini", "KIT-SEPP", "5731", "kqzvte");
    writeSettings("letters.ini", "KIT-SEP", "57a1", "kqzvte");
    writeSettings("capitals.ini", "KIT-SEP", "5731", "KQZVTE");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> arguments = c.texts ? plus(c.arguments, sixTexts) : c.arguments;
        const test::ToolRun run = test::runTool("qiwu-branding", resolved(arguments));
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
        EXPECT_NE(run.output.find("qiwu-branding: " + c.message), std::string::npos) << run.output;
        // The rows share one folder, so a file left by one row would also fail the rows after it;
        // the first failing row is the one to look at.
        EXPECT_FALSE(fs::exists(native("reg.ryx")));
    }
}

} // namespace
} // namespace qiwu::tools
