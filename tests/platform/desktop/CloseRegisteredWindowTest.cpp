// closeRegisteredWindow against real X windows in processes of their own, inside the install folder
// and outside it.
#include "platform/desktop/DesktopWindows.h"

#include "common/os/FileSystem.h"
#include "common/os/NativeWindows.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WaitFor.h"
#include "tests/support/WindowPing.h"

#include <gtest/gtest.h>

namespace qiwu::platform {
namespace {

using namespace std::chrono_literals;

class CloseRegisteredWindowTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(os::setCurrentFolder(m_folder.path())); }
    void TearDown() override { os::setCurrentFolder(m_previous); }

    text::Text m_previous = os::currentFolder();
    test::TempFolder m_folder;
    state::StateStore m_store;
};

TEST_F(CloseRegisteredWindowTest, ClosesEveryLiveRegisteredWindowAndSkipsTheRest) {
    test::XWindowProcess notes("notes");
    test::XWindowProcess stock("stock");
    test::XWindowProcess bystander("bystander");
    // A program outside the install folder that was handed the id of an application that ended.
    test::XWindowProcess editor("editor", "/");
    ASSERT_NE(notes.id, 0);
    ASSERT_NE(stock.id, 0);
    ASSERT_NE(bystander.id, 0);
    ASSERT_NE(editor.id, 0);

    std::int32_t staleId = 0;
    {
        test::XWindowProcess gone("gone");
        staleId = gone.id;
        os::postClose(gone.id);
        ASSERT_EQ(gone.process.waitForExit(), 0);
    }
    // The server destroys the window of a client that has gone once it notices the closed connection.
    ASSERT_TRUE(test::waitFor([&] { return !os::isLiveWindow(staleId); }));

    m_store.setHandle("notes", notes.id);
    m_store.setHandle("gone", staleId);
    m_store.setHandle("zero", 0);
    m_store.setHandle("editor", editor.id);
    m_store.setHandle("stock", stock.id);

    text::TextList keys;
    ASSERT_TRUE(m_store.listHandleKeys(keys));
    EXPECT_EQ(keys, (text::TextList{"notes", "gone", "zero", "editor", "stock"}));
    for (const text::Text& key : keys) {
        closeRegisteredWindow(m_store, key);
    }
    closeRegisteredWindow(m_store, "missing");

    EXPECT_EQ(notes.process.waitForExit(), 0);
    EXPECT_EQ(stock.process.waitForExit(), 0);
    EXPECT_TRUE(test::waitFor([&] { return !os::isLiveWindow(notes.id); }));
    // A window that is not registered, or not a program of the install folder, is left alone. Every
    // close request was answered by the server before closeRegisteredWindow returned, so once the bystander
    // and the editor have answered a ping sent after them, they have handled any of them.
    EXPECT_TRUE(test::pingWindow(bystander.id));
    EXPECT_TRUE(test::pingWindow(editor.id));
    EXPECT_TRUE(bystander.process.running());
    EXPECT_TRUE(os::isLiveWindow(bystander.id));
    EXPECT_TRUE(editor.process.running());
    EXPECT_TRUE(os::isLiveWindow(editor.id));
}

} // namespace
} // namespace qiwu::platform
