/*
 * Checks that a command line is cut into arguments at blanks, control bytes and quotes, and that a
 * line composed from a program path and options splits back into the same parts. The GBK cases
 * guard against treating the second byte of a character as a separator or quote.
 */
#include "common/text/CommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qiwu::text {
namespace {

// GBK bytes (CP936 chart): 0xD3 0xA6 0xD3 0xC3 is 应用; 0x81 0x41 and 0x81 0x62 are double-byte
// characters whose second byte is "A" and "b"; 0x80 alone is the euro sign.

struct SplitCase {
    const char* name;
    std::string commandLine;
    TextList expected;
};

TEST(CommandLineTest, Splits) {
    // In "a\x81"b" the byte 0x81 takes the quote after it as its second byte, so the argument runs
    // on to the next quote. In a"b c"d each quote ends a run even with no blank beside it, giving
    // a, b c and d.
    const std::vector<SplitCase> cases = {
        {"bare program and option", "platform -ryx", {"platform", "-ryx"}},
        {"quoted path with blanks",
         "\"C:\\Program Files\\qiwu\\platform\" -ryx",
         {"C:\\Program Files\\qiwu\\platform", "-ryx"}},
        {"program only", "\"C:\\a b\\up.ryx\"", {"C:\\a b\\up.ryx"}},
        {"missing closing quote runs to the end", "up.ryx \"a b -ryx", {"up.ryx", "a b -ryx"}},
        {"quoted option", "up.ryx \"-ryx\"", {"up.ryx", "-ryx"}},
        {"tabs and runs of blanks separate", "up.ryx\t-ryx \t x", {"up.ryx", "-ryx", "x"}},
        {"control bytes separate",
         "a\r\nb\x01"
         "c",
         {"a", "b", "c"}},
        {"blanks around", "  up.ryx  -ryx  ", {"up.ryx", "-ryx"}},
        {"empty", "", {}},
        {"blanks only", " \t ", {}},
        {"empty quotes give an empty argument", "up.ryx \"\"", {"up.ryx", ""}},
        {"a quote ends an unquoted run", "a\"b c\"d", {"a", "b c", "d"}},
        {"GBK path, second bytes are letters",
         "\"D:\\\xD3\xA6\xD3\xC3\\\x81"
         "A\x81"
         "b.ryx\" -ryx",
         {"D:\\\xD3\xA6\xD3\xC3\\\x81"
          "A\x81"
          "b.ryx",
          "-ryx"}},
        {"GBK characters unquoted",
         "\x81"
         "A\xD3\xA6 x",
         {"\x81"
          "A\xD3\xA6",
          "x"}},
        {"a double-byte character is taken whole", "\"a\x81\"b\" c", {"a\x81\"b", "c"}},
        // 0x80 and 0xFF begin no double-byte character, so the byte after them is a byte of its own.
        {"0x80 before a blank", "a\x80 b", {"a\x80", "b"}},
        {"0x80 before a closing quote", "\"D:\\x\x80\" -ryx", {"D:\\x\x80", "-ryx"}},
        {"0xFF before an opening quote", "a\xFF\"b c\"", {"a\xFF", "b c"}},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(splitCommandLine(c.commandLine), c.expected);
    }
}

TEST(CommandLineTest, ComposesAndSplitsBack) {
    EXPECT_EQ(composeCommandLine("C:\\a b\\up.ryx", "-ryx"), "\"C:\\a b\\up.ryx\" -ryx");
    EXPECT_EQ(composeCommandLine("up.ryx"), "\"up.ryx\"");
    // The program is quoted even without blanks in it; the options go in as they are, so they may
    // hold several arguments.
    EXPECT_EQ(composeCommandLine("up.ryx", "-ryx x"), "\"up.ryx\" -ryx x");

    for (const std::string path :
         {"up.ryx", "C:\\Program Files\\qiwu\\platform", "D:\\\xD3\xA6\xD3\xC3 x\\a.ryx"}) {
        SCOPED_TRACE(path);
        // The quotes added by composing must vanish again, and the blank in two of the paths must
        // not split them.
        EXPECT_EQ(splitCommandLine(composeCommandLine(path, "-ryx")), (TextList{path, "-ryx"}));
        EXPECT_EQ(splitCommandLine(composeCommandLine(path)), TextList{path});
    }
}

} // namespace
} // namespace qiwu::text
