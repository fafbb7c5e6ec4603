// A plain top-level window for the Windows window tests: prints its handle as signed decimal text and
// ends with exit code 0 once it is closed (WM_CLOSE).
//   test_window [TITLE]      (TITLE in the ANSI code page)
#include <cstdio>
#include <windows.h>

namespace {

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

} // namespace

int main(int argc, char** argv) {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = windowProcedure;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "QiwuTestWindow";
    if (RegisterClassA(&windowClass) == 0) {
        return 2;
    }
    const HWND window =
        CreateWindowExA(0, windowClass.lpszClassName, argc > 1 ? argv[1] : "test window", WS_OVERLAPPEDWINDOW,
                        100, 100, 320, 200, nullptr, nullptr, windowClass.hInstance, nullptr);
    if (window == nullptr) {
        return 3;
    }
    ShowWindow(window, SW_SHOWNORMAL);
    std::printf("%ld\n", static_cast<long>(reinterpret_cast<LONG_PTR>(window)));
    std::fflush(stdout);
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return static_cast<int>(message.wParam);
}
