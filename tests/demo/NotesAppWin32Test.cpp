// notes.ryx as the launcher meets it: started from the install folder with the updater's " -ryx", it
// registers its window in the install's state file, keeps the note beside itself, and ends with exit
// code 0 when its window is asked to close.
#include "common/os/FileSystem.h"
#include "common/os/NativeWindows.h"
#include "common/state/StateStore.h"

#include "tests/support/ChildProcess.h"
#include "tests/support/GbkText.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WaitFor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <windows.h>

namespace qiwu::demo {
namespace {

using namespace std::chrono_literals;

// A window's text through WM_GETTEXT, which the system carries across processes; GetWindowText does
// not ask another process's edit control.
std::wstring textOf(HWND window) {
    const auto length = static_cast<std::size_t>(SendMessageW(window, WM_GETTEXTLENGTH, 0, 0));
    std::wstring text(length + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        SendMessageW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()))));
    return text;
}

bool showsText(HWND window, std::wstring_view wanted) {
    for (HWND child = FindWindowExW(window, nullptr, nullptr, nullptr); child != nullptr;
         child = FindWindowExW(window, child, nullptr, nullptr)) {
        if (textOf(child).find(wanted) != std::wstring::npos) {
            return true;
        }
    }
    return false;
}

class NotesAppTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* program = std::getenv("QIWU_NOTES_PROGRAM");
        ASSERT_NE(program, nullptr) << "QIWU_NOTES_PROGRAM names the built notes.ryx";
        std::filesystem::create_directories(m_unit);
        std::filesystem::copy_file(program, m_unit / "notes.ryx");
        test::writeNative(m_unit / "release.txt", test::gbk("1.2.0 春季版") + "\r\n");
        // The launcher's folder, from which it reads the state file and the updater starts applications.
        ASSERT_TRUE(os::setCurrentFolder(m_install.path()));
    }
    // The install folder can be removed only once no process stands in it.
    void TearDown() override { os::enterProgramFolder(); }

    // Starts notes.ryx and waits for the window it registers under "notes": one of that process, with
    // the tool's title.
    void start() {
        m_app.emplace(*os::nativePath(m_install / "app\\notes\\notes.ryx"), std::vector<std::string>{"-ryx"});
        ASSERT_TRUE(m_app->started());
        state::StateStore store;
        ASSERT_TRUE(test::waitFor(
            [&] {
                m_handle = store.getHandle("notes");
                return os::localWindowProcess(m_handle) == m_app->pid() && textOf(window()) == L"便签记事本";
            },
            30s))
            << "registered: " << m_handle;
    }

    void closeAndWait() {
        ASSERT_TRUE(os::postClose(m_handle));
        EXPECT_EQ(m_app->waitForExit(10s), 0);
        EXPECT_FALSE(os::isLiveWindow(m_handle));
    }

    HWND window() const { return reinterpret_cast<HWND>(static_cast<std::intptr_t>(m_handle)); }
    HWND editor() const { return FindWindowExW(window(), nullptr, L"Edit", nullptr); }

    test::TempFolder m_install;
    std::filesystem::path m_unit = m_install.native() / "app" / "notes";
    std::optional<test::ChildProcess> m_app;
    os::WindowHandle m_handle = 0;
};

TEST_F(NotesAppTest, RegistersItsWindowShowsItsReleaseAndEndsOnClose) {
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_TRUE(showsText(window(), L"1.2.0 春季版")) << "the release line reads release.txt as GBK";
    closeAndWait();
}

// The note is saved while the program runs, on the change itself, not on the way out; in UTF-8, so
// what GBK cannot hold (the emoji) is kept as well.
TEST_F(NotesAppTest, KeepsTheTypedNoteAcrossStarts) {
    const std::wstring note = L"明天发货：\r\n张三 3 件 🙂";
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NE(editor(), nullptr);
    // As typing or pasting does; a multi-line edit control raises no change notice for WM_SETTEXT.
    SendMessageW(editor(), EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(note.c_str()));
    const std::string saved = "\xEF\xBB\xBF"
                              "明天发货：\r\n张三 3 件 🙂";
    EXPECT_TRUE(test::waitFor([&] { return test::readNative(m_unit / "notes.txt") == saved; }))
        << test::readNative(m_unit / "notes.txt");
    ASSERT_NO_FATAL_FAILURE(closeAndWait());

    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NE(editor(), nullptr);
    EXPECT_EQ(textOf(editor()), note);
    closeAndWait();
}

} // namespace
} // namespace qiwu::demo
