#include "updater/UpdaterWindowWin32.h"

#include "common/http/DownloadProgress.h"
#include "common/os/Encoding.h"
#include "common/os/WideText.h"

#include <commctrl.h>
#include <future>

namespace qiwu::updater {

namespace {

constexpr wchar_t windowClassName[] = L"QiwuUpdaterWindow";
// Posted to the window: changes wait in its queue; the work has returned.
constexpr UINT changesPosted = WM_APP + 1;
constexpr UINT workDone = WM_APP + 2;

std::wstring wide(std::string_view utf8) {
    return os::wideFromUtf8(utf8).value_or(std::wstring());
}

// Texts from the network that are not valid GBK show as nothing rather than as garbage.
std::wstring wideGbk(const text::Text& gbk) {
    return os::wideFromGbk(gbk).value_or(std::wstring());
}

// The edit control breaks lines only at CR LF; the manifest's message should have them already, but a
// bare line feed must not run two lines into one.
std::wstring boxText(std::wstring text) {
    std::wstring result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'\n' && (i == 0 || text[i - 1] != L'\r')) {
            result += L'\r';
        }
        result += text[i];
    }
    return result;
}

} // namespace

void showStandaloneBox(const texts::BoxText& box, UINT icon) {
    MessageBoxW(nullptr, wide(box.message).c_str(), wide(box.title).c_str(), MB_OK | MB_TASKMODAL | icon);
}

UpdaterWindow::UpdaterWindow(std::function<void(UpdateView&)> work) : m_work(std::move(work)) {}

UpdaterWindow::~UpdaterWindow() {
    if (m_worker.joinable()) {
        m_worker.join();
    }
    if (m_window != nullptr) {
        DestroyWindow(m_window);
    }
    if (m_font != nullptr) {
        DeleteObject(m_font);
    }
}

int UpdaterWindow::scaled(int pixels) const {
    // The program declares itself aware of the screen's scale (its manifest), so Windows does not
    // stretch its window into a blur: the layout grows with the scale itself.
    return MulDiv(pixels, m_dpi, 96);
}

bool UpdaterWindow::run() {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX),
                                        ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);

    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)); // IDC_ARROW
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = windowClassName;
    if (RegisterClassExW(&windowClass) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        return false;
    }
    const HDC screen = GetDC(nullptr);
    m_dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
    if (screen != nullptr) {
        ReleaseDC(nullptr, screen);
    }
    // Fixed in size: the layout is the window's own, as the run shows it.
    m_window = CreateWindowExW(0, windowClassName, wide(texts::windowTitle).c_str(),
                               WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, scaled(50),
                               scaled(50), scaled(398), scaled(396), nullptr, nullptr, instance, this);
    if (m_window == nullptr || !createControls()) {
        return false;
    }
    ShowWindow(m_window, SW_SHOWNORMAL);
    UpdateWindow(m_window);
    m_worker = std::thread([this] {
        m_work(*this);
        PostMessageW(m_window, workDone, 0, 0);
    });
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    m_worker.join();
    return true;
}

bool UpdaterWindow::createControls() {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    // A face with the Chinese characters; where it is missing, the character set makes Windows pick
    // another that has them.
    m_font =
        CreateFontW(-scaled(14), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, GB2312_CHARSET, OUT_DEFAULT_PRECIS,
                    CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"Microsoft YaHei");
    const auto control = [&](DWORD extendedStyle, const wchar_t* className, std::string_view caption,
                             DWORD style, int x, int y, int width, int height) {
        const HWND child = CreateWindowExW(extendedStyle, className, wide(caption).c_str(),
                                           WS_CHILD | WS_VISIBLE | style, scaled(x), scaled(y), scaled(width),
                                           scaled(height), m_window, nullptr, instance, nullptr);
        if (child != nullptr && m_font != nullptr) {
            SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(m_font), FALSE);
        }
        return child;
    };
    // The group's controls are placed relative to the group, which sits at 16,16.
    constexpr int groupX = 16;
    constexpr int groupY = 16;
    const HWND group = control(0, L"BUTTON", texts::groupCaption, BS_GROUPBOX, groupX, groupY, 360, 136);
    constexpr DWORD labelStyle = SS_LEFT | SS_NOPREFIX | SS_ENDELLIPSIS;
    m_fileLabel = control(0, L"STATIC", texts::fileCaption, labelStyle, groupX + 15, groupY + 16, 293, 24);
    m_versionLabel =
        control(0, L"STATIC", texts::versionCaption, labelStyle, groupX + 15, groupY + 43, 293, 24);
    m_digestLabel =
        control(0, L"STATIC", texts::digestCaption, labelStyle, groupX + 15, groupY + 68, 293, 24);
    m_progressBar = control(0, PROGRESS_CLASSW, "", 0, groupX + 14, groupY + 101, 328, 21);
    m_progressText = control(WS_EX_CLIENTEDGE, L"EDIT", "",
                             WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL, 17, 161, 357, 188);
    if (group == nullptr || m_fileLabel == nullptr || m_versionLabel == nullptr || m_digestLabel == nullptr ||
        m_progressBar == nullptr || m_progressText == nullptr) {
        return false;
    }
    SendMessageW(m_progressBar, PBM_SETRANGE32, 0, 10000);
    SendMessageW(m_progressBar, PBM_SETPOS, 0, 0);
    return true;
}

LRESULT CALLBACK UpdaterWindow::procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
    }
    auto* self = reinterpret_cast<UpdaterWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr || self->m_window != window) {
        return DefWindowProcW(window, message, wParam, lParam);
    }
    return self->handle(message, wParam, lParam);
}

LRESULT UpdaterWindow::handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case changesPosted:
        applyPostedChanges();
        return 0;
    case workDone:
        applyPostedChanges();
        DestroyWindow(m_window);
        return 0;
    case WM_CLOSE:
        // Closing would end the program in the middle of writing files; the run ends it when it is done.
        MessageBoxW(nullptr, wide(texts::refusedClose.message).c_str(),
                    wide(texts::refusedClose.title).c_str(), MB_OK | MB_ICONINFORMATION | MB_SYSTEMMODAL);
        return 0;
    case WM_DESTROY:
        m_window = nullptr;
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(m_window, message, wParam, lParam);
    }
}

void UpdaterWindow::post(std::function<void()> change) {
    {
        const std::lock_guard lock(m_changesMutex);
        m_changes.push_back(std::move(change));
    }
    PostMessageW(m_window, changesPosted, 0, 0);
}

void UpdaterWindow::applyPostedChanges() {
    for (;;) {
        std::function<void()> change;
        {
            const std::lock_guard lock(m_changesMutex);
            if (m_changes.empty()) {
                return;
            }
            change = std::move(m_changes.front());
            m_changes.pop_front();
        }
        change();
    }
}

void UpdaterWindow::appendLine(std::wstring line) {
    post([this, line = std::move(line) + L"\r\n"] {
        const LRESULT end = SendMessageW(m_progressText, WM_GETTEXTLENGTH, 0, 0);
        SendMessageW(m_progressText, EM_SETSEL, static_cast<WPARAM>(end), end);
        SendMessageW(m_progressText, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(line.c_str()));
    });
}

void UpdaterWindow::setLabel(HWND label, std::string_view caption, const text::Text& value) {
    post([label, string = wide(caption) + wideGbk(value)] { SetWindowTextW(label, string.c_str()); });
}

void UpdaterWindow::appendStep(RunStep step) {
    appendLine(wide(texts::stepLine(step)));
}

void UpdaterWindow::replaceProgressText(const text::Text& message) {
    post([this, string = boxText(wideGbk(message))] { SetWindowTextW(m_progressText, string.c_str()); });
}

void UpdaterWindow::showFileName(const text::Text& fileName) {
    setLabel(m_fileLabel, texts::fileCaption, fileName);
}

void UpdaterWindow::showVersion(const text::Text& versionText) {
    setLabel(m_versionLabel, texts::versionCaption, versionText);
}

void UpdaterWindow::showDigest(const text::Text& shortMd5) {
    setLabel(m_digestLabel, texts::digestCaptionWhileFetching, shortMd5);
}

void UpdaterWindow::setProgress(int position) {
    post([this, value = http::progressBarValue(position)] {
        SendMessageW(m_progressBar, PBM_SETPOS, value, 0);
    });
}

void UpdaterWindow::showRefusal(protocol::Refusal refusal) {
    appendLine(wide(texts::refusalPrefix) + wide(protocol::refusalText(refusal)));
}

void UpdaterWindow::showFailure(const text::Text& reason) {
    appendLine(wide(texts::failurePrefix) + wideGbk(reason));
}

void UpdaterWindow::hideWindow() {
    post([this] { ShowWindow(m_window, SW_HIDE); });
}

void UpdaterWindow::showBoxAndWait(std::wstring message, std::wstring title, UINT icon) {
    std::promise<void> closed;
    std::future<void> seen = closed.get_future();
    post([&closed, message = std::move(message), title = std::move(title), icon] {
        MessageBoxW(nullptr, message.c_str(), title.c_str(), MB_OK | MB_TASKMODAL | icon);
        closed.set_value();
    });
    seen.wait();
}

void UpdaterWindow::tellRolledBack() {
    showBoxAndWait(wide(texts::rolledBack.message), wide(texts::rolledBack.title), MB_ICONINFORMATION);
}

void UpdaterWindow::tellUnitBroken() {
    showBoxAndWait(wide(texts::unitBroken.message), wide(texts::unitBroken.title), MB_ICONWARNING);
}

void UpdaterWindow::tellFileBusy(const text::Text& fileName) {
    const std::string name = os::gbkToUtf8(fileName).value_or(std::string());
    showBoxAndWait(wide(texts::fileBusyMessage(name)), wide(texts::fileBusyTitle), MB_ICONWARNING);
}

void UpdaterWindow::notify(const text::Text& message) {
    showBoxAndWait(wideGbk(message), wide(texts::downloadFailureTitle), 0);
}

} // namespace qiwu::updater
