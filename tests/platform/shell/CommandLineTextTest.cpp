// The launcher's own command line: rebuilt from the process's arguments, cut after the program path,
// and the one test made of it. A wrong answer either hands every updater start back to the updater
// (an endless loop) or registers a user start without an update.
#include "platform/shell/CommandLineText.h"

#include "common/os/Encoding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qiwu::platform {
namespace {

text::Text gbk(const std::string& utf8) {
    return os::utf8ToGbk(utf8).value();
}

struct Case {
    std::string name;
    std::vector<std::string> arguments; // as the process gets them, native UTF-8, program path first
    text::Text expected;                // commandLineText
    bool updaterStart;
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

class CommandLineTextTest : public ::testing::TestWithParam<Case> {};

TEST_P(CommandLineTextTest, RebuildsSplitsAndMatches) {
    const Case& c = GetParam();
    const text::Text argumentsText = platform::argumentsText(commandLineOf(c.arguments));
    EXPECT_EQ(argumentsText, c.expected);
    EXPECT_EQ(isUpdaterStart(argumentsText), c.updaterStart);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineTextTest,
    ::testing::Values(
        Case{"NoArguments", {"/opt/qiwu/platform"}, "", false},
        Case{"Ryx", {"/opt/qiwu/platform", "-ryx"}, " -ryx", true},
        Case{"ProgramPathWithBlanksAndChinese", {"/home/u/栖梧 平台/platform", "-ryx"}, " -ryx", true},
        // Blanks around the one argument are kept by the split and trimmed by the test.
        Case{"RyxWithBlanksAround", {"/opt/qiwu/platform", "  -ryx "}, "   -ryx ", true},
        Case{"RyxWithTabAround", {"/opt/qiwu/platform", "\t-ryx"}, " \t-ryx", false},
        Case{"RyxWithFullWidthBlankAround", {"/opt/qiwu/platform", "　-ryx　"}, " " + gbk("　-ryx　"), true},
        // Typed in double quotes: the split removes them.
        Case{"QuotedRyx", {"/opt/qiwu/platform", "\"-ryx\""}, " -ryx", true},
        Case{"QuoteOpenedNotClosed", {"/opt/qiwu/platform", "\"-ryx"}, " -ryx", true},
        Case{"RyxAndSecondWord", {"/opt/qiwu/platform", "-ryx", "now"}, " -ryx now", false},
        Case{"RyxAndEmptyArgument", {"/opt/qiwu/platform", "-ryx", ""}, " -ryx ", true},
        Case{"SlashRyx", {"/opt/qiwu/platform", "/ryx"}, " /ryx", false},
        Case{"Capitals", {"/opt/qiwu/platform", "-RYX"}, " -RYX", false},
        Case{"TwoWordsInOneArgument", {"/opt/qiwu/platform", "-ryx x"}, " -ryx x", false},
        // A quote inside an argument splits it where a person typing the line would have split it.
        Case{"QuoteInsideArgument", {"/opt/qiwu/platform", "a\"b c\""}, " a b c", false},
        Case{"ChineseArgumentsWhole",
             {"/opt/qiwu/platform", "栖梧", "应用 平台"},
             " " + gbk("栖梧") + " " + gbk("应用 平台"),
             false},
        Case{"ArgumentWithoutGbkForm", {"/opt/qiwu/platform", "\xff"}, " ?", false}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

// The launcher's own command line comes from main's arguments, the program path first.
TEST(CommandLineTextOfProcess, HoldsTheArgumentsAfterTheProgramPath) {
    const char* const updaterStart[] = {"/opt/qiwu/platform", "-ryx"};
    EXPECT_EQ(commandLineText(2, updaterStart), " -ryx");
    EXPECT_EQ(commandLineText(1, updaterStart), "");
}

} // namespace
} // namespace qiwu::platform
