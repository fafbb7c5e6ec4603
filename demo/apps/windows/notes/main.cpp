// notes.ryx for Windows: a seller's note pad in plain Win32, built the way a maker builds an
// application, so it links nothing of the launcher's and registers its window through the system's own
// profile functions. It ignores its command line (the updater passes " -ryx").
// Beside the program: notes.txt, the note, saved on every change and loaded at start; release.txt, one
// line of GBK text naming the release the program came from, shown in the window. (notes.dat is the
// launcher's title file, so the release has a file of its own.)
#include <windows.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace {

constexpr wchar_t windowTitle[] = L"便签记事本";
constexpr wchar_t windowClass[] = L"QiwuDemoNotes";
constexpr wchar_t noteFile[] = L"notes.txt";
constexpr wchar_t noteFileWritten[] = L"notes.txt.new";
constexpr wchar_t releaseFile[] = L"release.txt";
constexpr INT_PTR editorId = 1;

// Sizes at 96 dpi, scaled to the window's dpi.
constexpr int defaultWidth = 640;
constexpr int defaultHeight = 420;
constexpr int margin = 10;
constexpr int barHeight = 30;
constexpr int textHeight = 14;
constexpr int editorPadding = 6;

constexpr COLORREF windowColour = RGB(255, 248, 236);
constexpr COLORREF paperColour = RGB(255, 253, 247);
constexpr COLORREF inkColour = RGB(51, 51, 51);
constexpr COLORREF statusColour = RGB(136, 136, 136);
constexpr COLORREF releaseColour = RGB(214, 118, 10);

// The note is kept in UTF-8 with a byte order mark: the edit control holds UTF-16, and GBK cannot hold
// everything a seller pastes into it (emoji, rare characters in names), while UTF-8 keeps all of it; the
// mark makes Notepad on a Chinese system read the file as UTF-8 rather than as GBK.
constexpr std::string_view utf8Mark = "\xEF\xBB\xBF";
// The release text is GBK, as the maker's release tools write their texts, whatever the user's
// code page.
constexpr UINT gbkCodePage = 936;

template <auto release> struct ReleaseWith {
    void operator()(void* handle) const { release(handle); }
};
using OwnedFile = std::unique_ptr<void, ReleaseWith<CloseHandle>>;
using OwnedFont = std::unique_ptr<std::remove_pointer_t<HFONT>, ReleaseWith<DeleteObject>>;
using OwnedBrush = std::unique_ptr<std::remove_pointer_t<HBRUSH>, ReleaseWith<DeleteObject>>;

std::wstring wideOf(std::string_view bytes, UINT codePage) {
    const int length =
        MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring text(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(), length);
    return text;
}

std::string utf8Of(std::wstring_view text) {
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), length, nullptr,
                        nullptr);
    return bytes;
}

OwnedFile openFile(const wchar_t* name, DWORD access, DWORD disposition) {
    const HANDLE file =
        CreateFileW(name, access, FILE_SHARE_READ, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    return OwnedFile(file == INVALID_HANDLE_VALUE ? nullptr : file);
}

// The whole file; nothing when it cannot be read.
std::optional<std::string> readFile(const wchar_t* name) {
    const OwnedFile file = openFile(name, GENERIC_READ, OPEN_EXISTING);
    if (!file) {
        return std::nullopt;
    }
    std::string bytes;
    char chunk[4096];
    DWORD got = 0;
    while (ReadFile(file.get(), chunk, sizeof chunk, &got, nullptr) && got > 0) {
        bytes.append(chunk, got);
    }
    return bytes;
}

std::wstring loadNote() {
    std::string bytes = readFile(noteFile).value_or(std::string());
    if (bytes.starts_with(utf8Mark)) {
        bytes.erase(0, utf8Mark.size());
    }
    return wideOf(bytes, CP_UTF8);
}

// Written beside notes.txt and then put in its place, so a program ended in the middle of a write (the
// session closing) leaves the last whole note rather than a cut one.
bool saveNote(std::wstring_view note) {
    const std::string bytes = std::string(utf8Mark) + utf8Of(note);
    {
        const OwnedFile file = openFile(noteFileWritten, GENERIC_WRITE, CREATE_ALWAYS);
        DWORD written = 0;
        if (!file ||
            !WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
            written != bytes.size()) {
            return false;
        }
    }
    return MoveFileExW(noteFileWritten, noteFile, MOVEFILE_REPLACE_EXISTING) != 0;
}

std::wstring releaseLine() {
    const std::optional<std::string> bytes = readFile(releaseFile);
    const std::string line = bytes ? bytes->substr(0, bytes->find_first_of("\r\n")) : std::string();
    return L"发布版本：" +
           (line.empty() ? std::wstring(L"未知（缺少 release.txt）") : wideOf(line, gbkCodePage));
}

// Data files and the state file are found from the program's own folder, whichever folder it was
// started from (the updater starts it from the install folder).
void enterProgramFolder() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    const std::wstring_view program(path, length < MAX_PATH ? length : 0);
    if (const std::size_t separator = program.find_last_of(L'\\'); separator != std::wstring_view::npos) {
        SetCurrentDirectoryW(std::wstring(program.substr(0, separator)).c_str());
    }
}

// The launcher finds the window of an installed application <install>\app\notes\notes.ryx under key
// "notes" in section "jb" of its state file <install>\ryxtx.ini, and raises it or asks it to close
// through that handle. The path is made full: given a bare name, the profile functions would use the
// Windows folder. Handles keep their significant bits in 32 (what the system relies on between 32- and
// 64-bit programs), and the launcher reads them as signed 32-bit decimal text.
bool registerWindow(HWND window) {
    char path[MAX_PATH];
    const DWORD length = GetFullPathNameA("..\\..\\ryxtx.ini", MAX_PATH, path, nullptr);
    if (length == 0 || length >= MAX_PATH) {
        return false;
    }
    const std::string handle =
        std::to_string(static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(window)));
    return WritePrivateProfileStringA("jb", "notes", handle.c_str(), path) != 0;
}

// The dpi of the monitor the window is on. GetDpiForWindow came with Windows 10 1607 and is looked up
// at run time, so the program still starts on older systems, where a process sees one dpi for every
// monitor, the screen's.
UINT dpiOf(HWND window) {
    using DpiForWindow = UINT(WINAPI*)(HWND);
    // GetProcAddress returns a generic function pointer; through void (*)() the cast to the real type
    // is one GCC accepts without a cast-function-type warning.
    static const auto dpiForWindow = reinterpret_cast<DpiForWindow>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    if (dpiForWindow != nullptr) {
        return dpiForWindow(window);
    }
    const HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return static_cast<UINT>(dpi);
}

class NotesWindow {
public:
    HBRUSH background() const { return m_background.get(); }
    void showStatus(const wchar_t* text) { SetWindowTextW(m_status, text); }
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

private:
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
    void createControls();
    void applyDpi(UINT dpi);
    void layOut();
    void noteChanged();
    int scaled(int size) const { return MulDiv(size, static_cast<int>(m_dpi), 96); }

    HWND m_window = nullptr;
    HWND m_editor = nullptr;
    HWND m_status = nullptr;
    HWND m_release = nullptr;
    UINT m_dpi = 96;
    OwnedFont m_font;
    OwnedBrush m_background{CreateSolidBrush(windowColour)};
    OwnedBrush m_paper{CreateSolidBrush(paperColour)};
};

LRESULT CALLBACK NotesWindow::procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* self = static_cast<NotesWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        self->m_window = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<NotesWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    return self != nullptr ? self->handle(message, wParam, lParam)
                           : DefWindowProcW(window, message, wParam, lParam);
}

LRESULT NotesWindow::handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE:
        createControls();
        applyDpi(dpiOf(m_window));
        SetWindowPos(m_window, nullptr, 0, 0, scaled(defaultWidth), scaled(defaultHeight),
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    case WM_DPICHANGED: {
        // Moved to a monitor of another scale: new font, and the size the system proposes for it.
        applyDpi(HIWORD(wParam));
        const RECT* proposed = reinterpret_cast<const RECT*>(lParam);
        SetWindowPos(m_window, nullptr, proposed->left, proposed->top, proposed->right - proposed->left,
                     proposed->bottom - proposed->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_SIZE:
        layOut();
        return 0;
    case WM_SETFOCUS:
        SetFocus(m_editor);
        return 0;
    case WM_COMMAND:
        if (LOWORD(wParam) == editorId && HIWORD(wParam) == EN_CHANGE) {
            noteChanged();
        }
        return 0;
    case WM_CTLCOLOREDIT: {
        const HDC dc = reinterpret_cast<HDC>(wParam);
        SetTextColor(dc, inkColour);
        SetBkColor(dc, paperColour);
        return reinterpret_cast<LRESULT>(m_paper.get());
    }
    case WM_CTLCOLORSTATIC: {
        const HDC dc = reinterpret_cast<HDC>(wParam);
        SetTextColor(dc, reinterpret_cast<HWND>(lParam) == m_release ? releaseColour : statusColour);
        SetBkColor(dc, windowColour);
        return reinterpret_cast<LRESULT>(m_background.get());
    }
    case WM_DESTROY:
        // Also the end of a close request from the launcher (WM_CLOSE, which DefWindowProc turns into
        // DestroyWindow): the program ends with exit code 0.
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(m_window, message, wParam, lParam);
    }
}

void NotesWindow::createControls() {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    // The note goes in as the control's first text, which raises no change notice to save it again.
    // Without a limit set, a multi-line edit control takes no more than 32767 characters.
    m_editor =
        CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", loadNote().c_str(),
                        WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN, 0,
                        0, 0, 0, m_window, reinterpret_cast<HMENU>(editorId), instance, nullptr);
    SendMessageW(m_editor, EM_SETLIMITTEXT, 0, 0);
    constexpr DWORD lineStyle = WS_CHILD | WS_VISIBLE | SS_NOPREFIX | SS_ENDELLIPSIS | SS_CENTERIMAGE;
    m_status = CreateWindowExW(0, L"STATIC", L"随写随存，不必手动保存", lineStyle | SS_LEFT, 0, 0, 0, 0,
                               m_window, nullptr, instance, nullptr);
    m_release = CreateWindowExW(0, L"STATIC", releaseLine().c_str(), lineStyle | SS_RIGHT, 0, 0, 0, 0,
                                m_window, nullptr, instance, nullptr);
}

void NotesWindow::applyDpi(UINT dpi) {
    m_dpi = dpi;
    // Microsoft YaHei is on every Chinese Windows since Vista; the GB2312 character set makes the font
    // mapper pick another Chinese font where it is missing (SimSun, or what Wine finds).
    OwnedFont font(CreateFontW(-scaled(textHeight), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, GB2312_CHARSET,
                               OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                               DEFAULT_PITCH | FF_SWISS, L"Microsoft YaHei"));
    for (const HWND control : {m_editor, m_status, m_release}) {
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font.get()), TRUE);
    }
    // The controls use the new font now; only then may the old one go.
    m_font = std::move(font);
    // A new font resets the edit control's margins.
    SendMessageW(m_editor, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN,
                 MAKELPARAM(scaled(editorPadding), scaled(editorPadding)));
}

void NotesWindow::layOut() {
    RECT client;
    GetClientRect(m_window, &client);
    const int gap = scaled(margin);
    const int bar = scaled(barHeight);
    const int width = client.right - 2 * gap;
    const int half = width / 2;
    MoveWindow(m_editor, gap, gap, width, client.bottom - gap - bar, TRUE);
    MoveWindow(m_status, gap, client.bottom - bar, half, bar, TRUE);
    MoveWindow(m_release, gap + half, client.bottom - bar, width - half, bar, TRUE);
}

void NotesWindow::noteChanged() {
    std::wstring note(static_cast<std::size_t>(GetWindowTextLengthW(m_editor)) + 1, L'\0');
    note.resize(
        static_cast<std::size_t>(GetWindowTextW(m_editor, note.data(), static_cast<int>(note.size()))));
    if (!saveNote(note)) {
        SetWindowTextW(m_status, L"无法保存到 notes.txt");
        return;
    }
    // The time of the save, in the user's own time format, so that each save shows.
    wchar_t time[32] = L"";
    GetTimeFormatW(LOCALE_USER_DEFAULT, 0, nullptr, nullptr, time, 32);
    SetWindowTextW(m_status, (std::wstring(L"已保存 ") + time).c_str());
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
    enterProgramFolder();
    NotesWindow notes;
    WNDCLASSEXW windowClassInfo{};
    windowClassInfo.cbSize = sizeof windowClassInfo;
    windowClassInfo.lpfnWndProc = NotesWindow::procedure;
    windowClassInfo.hInstance = instance;
    windowClassInfo.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    windowClassInfo.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClassInfo.hbrBackground = notes.background();
    windowClassInfo.lpszClassName = windowClass;
    if (RegisterClassExW(&windowClassInfo) == 0) {
        return 1;
    }
    const HWND window =
        CreateWindowExW(0, windowClass, windowTitle, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                        CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, &notes);
    if (window == nullptr) {
        return 1;
    }
    ShowWindow(window, show);
    if (!registerWindow(window)) {
        notes.showStatus(L"无法登记到 ryxtx.ini，启动器找不到本窗口");
    }
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return static_cast<int>(message.wParam);
}
