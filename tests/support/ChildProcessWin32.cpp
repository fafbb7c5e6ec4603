// ChildProcess on Windows: the program's standard output comes through a pipe; its process handle
// keeps the exit code.
#include "tests/support/ChildProcess.h"

#include "common/os/FileSystem.h"

#include <io.h>
#include <thread>
#include <windows.h>

namespace qiwu::test {

namespace {

// An argument quoted as the C runtime splits command lines: backslashes are literal except before a
// quote.
std::wstring quoted(const std::wstring& argument) {
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

std::wstring wide(const std::string& utf8) {
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), length);
    return out;
}

HANDLE processOf(std::intptr_t token) {
    return reinterpret_cast<HANDLE>(token);
}

} // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments) {
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherited, 0)) {
        return;
    }
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    std::wstring commandLine = quoted(wide(program));
    for (const std::string& argument : arguments) {
        commandLine += L" " + quoted(wide(argument));
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = writeEnd;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    if (CreateProcessW(wide(program).c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                       &startup, &process)) {
        CloseHandle(process.hThread);
        m_pid = static_cast<pid_t>(process.dwProcessId);
        m_process = reinterpret_cast<std::intptr_t>(process.hProcess);
    }
    CloseHandle(writeEnd);
    m_stdout = _open_osfhandle(reinterpret_cast<intptr_t>(readEnd), 0);
}

ChildProcess::~ChildProcess() {
    if (running()) {
        TerminateProcess(processOf(m_process), 1);
        waitForExit();
    }
    if (m_process != 0) {
        CloseHandle(processOf(m_process));
    }
    if (m_stdout >= 0) {
        _close(m_stdout);
    }
}

std::optional<std::string> ChildProcess::readLine(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const HANDLE pipe = reinterpret_cast<HANDLE>(_get_osfhandle(m_stdout));
    for (;;) {
        if (const std::size_t end = m_buffer.find('\n'); end != std::string::npos) {
            std::string line = m_buffer.substr(0, end);
            m_buffer.erase(0, end + 1);
            if (line.ends_with('\r')) {
                line.pop_back();
            }
            return line;
        }
        // Pipes cannot be waited on with a time-out: they are polled.
        DWORD available = 0;
        if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) {
            return std::nullopt; // the program has ended and closed its end
        }
        if (available == 0) {
            if (std::chrono::steady_clock::now() >= deadline) {
                return std::nullopt;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        char chunk[256];
        DWORD got = 0;
        if (!ReadFile(pipe, chunk, std::min<DWORD>(available, sizeof chunk), &got, nullptr) || got == 0) {
            return std::nullopt;
        }
        m_buffer.append(chunk, got);
    }
}

std::optional<int> ChildProcess::waitForExit(std::chrono::milliseconds timeout) {
    if (m_process == 0) {
        return std::nullopt;
    }
    if (!m_status) {
        if (WaitForSingleObject(processOf(m_process), static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0) {
            return std::nullopt;
        }
        reap();
    }
    return m_status;
}

bool ChildProcess::running() {
    if (m_process == 0 || m_status) {
        return false;
    }
    return !reap();
}

bool ChildProcess::reap() {
    DWORD exitCode = 0;
    if (WaitForSingleObject(processOf(m_process), 0) != WAIT_OBJECT_0 ||
        !GetExitCodeProcess(processOf(m_process), &exitCode)) {
        return false;
    }
    m_status = static_cast<int>(exitCode);
    return true;
}

std::string testProgram(const std::string& name) {
    // The test programs lie beside the test that starts them.
    const std::string folder = os::nativePath(os::programFolder()).value_or(".");
    return folder + "\\" + name + ".exe";
}

} // namespace qiwu::test
