// Asks Windows about a window by its handle, for the tests on the Linux side of Wine, which can read a
// handle from the state file but cannot ask the Windows side about it.
//   window_probe HWND          prints the window's title (UTF-8); exit code 1 when no such window
//   window_probe --close HWND  asks the window to close (WM_CLOSE); exit code 1 when no such window
// HWND in signed decimal, as the state file holds it.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <windows.h>

int main(int argc, char** argv) {
    const bool close = argc == 3 && std::string(argv[1]) == "--close";
    if (argc != 2 && !close) {
        std::fprintf(stderr, "usage: window_probe [--close] HWND\n");
        return 2;
    }
    const auto window =
        reinterpret_cast<HWND>(static_cast<LONG_PTR>(std::strtoll(argv[argc - 1], nullptr, 10)));
    if (!IsWindow(window)) {
        return 1;
    }
    if (close) {
        return PostMessageW(window, WM_CLOSE, 0, 0) ? 0 : 1;
    }
    wchar_t title[512] = {};
    GetWindowTextW(window, title, static_cast<int>(std::size(title)));
    char utf8[2048] = {};
    WideCharToMultiByte(CP_UTF8, 0, title, -1, utf8, static_cast<int>(sizeof utf8), nullptr, nullptr);
    std::printf("%s\n", utf8);
    return 0;
}
