// The programs' logs: whole lines, oldest going first once it is full.
#include "common/protocol/ProgramLog.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <string>

namespace qiwu::protocol {
namespace {

TEST(ProgramLog, LinesCarryTimeUnitAndOutcomeOnOneLine) {
    EXPECT_EQ(logLine(1797218476, "tool", "http://h/app/tool/1.txt", "refused\r\nforged line"),
              "2026-12-14T03:21:16Z tool http://h/app/tool/1.txt: refused  forged line");
}

TEST(ProgramLog, KeepsTheLastMebibyteInWholeLines) {
    const test::TempFolder folder;
    const text::Text path = folder / "up.log";
    appendToLog(path, "first");
    appendToLog(path, "second");
    EXPECT_EQ(test::readNative(folder.native() / "up.log"), "first\r\nsecond\r\n");

    const std::string line(9998, 'x'); // 10000 bytes with its line break
    for (int i = 0; i < 110; ++i) {
        appendToLog(path, line);
    }
    appendToLog(path, "last");
    const std::string log = test::readNative(folder.native() / "up.log");
    EXPECT_LE(log.size(), maxLogBytes);
    EXPECT_GT(log.size(), maxLogBytes - 2 * line.size());
    EXPECT_TRUE(log.starts_with(line + "\r\n")) << log.substr(0, 20);
    EXPECT_TRUE(log.ends_with(line + "\r\nlast\r\n"));
}

} // namespace
} // namespace qiwu::protocol
