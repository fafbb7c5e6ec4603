// The profile cases that hold on every system, run in the POSIX and the Windows build alike: the
// layer over the system's own profile functions must give what the layer of its own gives.
#include "common/os/Profile.h"

#include "tests/support/ChildProcess.h"
#include "tests/support/GbkText.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <vector>

namespace qiwu::os {
namespace {

class ProfileCasesTest : public ::testing::Test {
protected:
    std::string content() const { return test::readNative(m_temp.native() / "ryxtx.ini"); }
    void setContent(std::string_view bytes) const { test::writeNative(m_temp.native() / "ryxtx.ini", bytes); }

    test::TempFolder m_temp;
    const text::Text m_file = m_temp / "ryxtx.ini";
};

TEST_F(ProfileCasesTest, ReadsWhatTheFileHolds) {
    struct Case {
        const char* name;
        std::string content;
        text::Text section;
        text::Text key;
        text::Text value;
    };
    // 乚 is 0x81 0x5D in GBK: its second byte is "]", which must not end a section name. 乕 (0x81 0x5B)
    // holds a "[".
    const Case cases[] = {
        {"ASCII key in another case", "[JB]\r\nPT=526\r\n", "jb", "pT", "526"},
        {"GBK section, key and value",
         "[" + test::gbk("平台") + "]\r\n" + test::gbk("名称") + "=" + test::gbk("店铺") + "\r\n",
         test::gbk("平台"), test::gbk("名称"), test::gbk("店铺")},
        {"second byte ]", "[a" + test::gbk("乚") + "b]\r\npt=1\r\n", "a" + test::gbk("乚") + "b", "pt", "1"},
        {"second byte [", "[" + test::gbk("乕") + "]\r\n" + test::gbk("乕") + "=" + test::gbk("乕") + "\r\n",
         test::gbk("乕"), test::gbk("乕"), test::gbk("乕")},
        {"missing key", "[jb]\r\npt=1\r\n", "jb", "notes", ""},
        {"missing section", "[jb]\r\npt=1\r\n", "wm", "pt", ""},
        {"key of another section", "[jb]\r\npt=1\r\n[wm]\r\nrun=x\r\n", "jb", "run", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setContent(c.content);
        EXPECT_EQ(readProfileString(m_file, c.section, c.key), c.value);
    }
    EXPECT_EQ(readProfileString(m_temp / "missing.ini", "jb", "pt"), "");
    EXPECT_EQ(readProfileKeys(m_temp / "missing.ini", "jb"), std::nullopt);
}

// Every byte of a GBK value comes back as written, the euro sign of code page 936 (0x80) and a
// character whose second byte is a backslash among them, and the file holds those very bytes.
TEST_F(ProfileCasesTest, WrittenBytesReadBackUnchanged) {
    const text::Text value = test::gbk("店铺€乗乚　") + "a\\b";
    ASSERT_TRUE(writeProfileString(m_file, test::gbk("平台"), test::gbk("名称"), value));
    EXPECT_EQ(readProfileString(m_file, test::gbk("平台"), test::gbk("名称")), value);
    EXPECT_EQ(content(), "[" + test::gbk("平台") + "]\r\n" + test::gbk("名称") + "=" + value + "\r\n");
}

TEST_F(ProfileCasesTest, WritesReplaceTheKeyInAnyCaseAndKeepTheOthers) {
    const std::string before = "[JB]\r\nPT=526\r\nnotes=" + test::gbk("中文") + "\r\n[wm]\r\nrun=pt\r\n";
    setContent(before);
    ASSERT_TRUE(writeProfileString(m_file, "jb", "pt", "7"));
    EXPECT_EQ(readProfileString(m_file, "JB", "PT"), "7");
    EXPECT_EQ(readProfileKeys(m_file, "jb"), (text::TextList{"PT", "notes"}));
    EXPECT_EQ(readProfileString(m_file, "jb", "notes"), test::gbk("中文"));
    EXPECT_EQ(text::lower(content()), text::lower(before).replace(before.find("526"), 3, "7"));

    ASSERT_TRUE(writeProfileString(m_file, "wm", "shop", "1"));
    ASSERT_TRUE(writeProfileString(m_file, "app", "an", "a,b"));
    EXPECT_EQ(readProfileKeys(m_file, "wm"), (text::TextList{"run", "shop"}));
    EXPECT_EQ(readProfileKeys(m_file, "app"), text::TextList{"an"});
    EXPECT_EQ(readProfileKeys(m_file, "none"), text::TextList{});
}

TEST_F(ProfileCasesTest, WriteFailsWhereNoFileCanBe) {
    EXPECT_FALSE(writeProfileString(m_temp / "missing\\ryxtx.ini", "wm", "run", "pt"));
    EXPECT_EQ(readProfileString(m_temp / "missing\\ryxtx.ini", "wm", "run"), "");
}

// Two processes write different keys at once while this one reads: the lock keeps every write, the
// replacement of the whole file keeps every read whole.
TEST_F(ProfileCasesTest, TwoProcessesWritingDifferentKeysLoseNothing) {
    constexpr int writesPerProcess = 60;
    ASSERT_TRUE(writeProfileString(m_file, "fixed", "key", "value"));
    std::vector<std::unique_ptr<test::ChildProcess>> writers;
    for (const char* prefix : {"a", "b"}) {
        writers.push_back(std::make_unique<test::ChildProcess>(
            test::testProgram("write_profile_keys"),
            std::vector<std::string>{m_file, prefix, std::to_string(writesPerProcess)}));
        ASSERT_TRUE(writers.back()->started());
    }
    int reads = 0;
    int readsMissingTheValue = 0;
    while (writers[0]->running() || writers[1]->running()) {
        ++reads;
        readsMissingTheValue += readProfileString(m_file, "fixed", "key") == "value" ? 0 : 1;
    }
    for (const auto& writer : writers) {
        EXPECT_EQ(writer->waitForExit(), 0) << "a writer failed";
    }
    EXPECT_EQ(readsMissingTheValue, 0) << "of " << reads << " reads";
    for (const char* prefix : {"a", "b"}) {
        for (int i = 0; i < writesPerProcess; ++i) {
            EXPECT_EQ(readProfileString(m_file, "jb", prefix + std::to_string(i)), std::to_string(i));
        }
    }
}

} // namespace
} // namespace qiwu::os
