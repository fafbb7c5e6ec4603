#include "tests/support/Wine.h"

#include <windows.h>

namespace qiwu::test {

// Wine's ntdll exports its version; Windows' has no such function.
bool runsUnderWine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

} // namespace qiwu::test
