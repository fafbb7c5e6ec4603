#include "common/os/Process.h"

#include "common/os/FileSystem.h"
#include "common/os/WideText.h"
#include "common/text/CommandLine.h"

#include <utility>
#include <windows.h>

namespace qiwu::os {

namespace {

bool hasFolderPart(std::string_view path) {
    return path.find_first_of("\\/:") != std::string_view::npos;
}

bool isRegularFile(const text::Text& path) {
    return fileExists(path) && fileSize(path).has_value();
}

// The program to run, as a Windows-form path. A bare name is searched for in the program's own folder
// and then in the current folder, as the launcher and the updater find "up.ryx" and each other; PATH
// is never searched, so a same-named program elsewhere on the system can never stand in.
std::optional<text::Text> resolveProgram(const text::Text& program) {
    if (hasFolderPart(program)) {
        return program;
    }
    for (const text::Text& folder : {programFolder(), currentFolder()}) {
        if (folder.empty()) {
            continue;
        }
        const text::Text candidate = folder.ends_with('\\') ? folder + program : folder + "\\" + program;
        if (isRegularFile(candidate)) {
            return candidate;
        }
    }
    return std::nullopt;
}

// Starts the program of the command line; its process handle, nothing when it could not be started.
// The system gets the command line as it stands, so the program splits it as it always would; only the
// program's file is named apart, resolved by our rule. No shell comes between, and no handle of ours
// is inherited.
HANDLE startProcess(std::string_view commandLine) {
    const text::TextList tokens = text::splitCommandLine(commandLine);
    if (tokens.empty() || tokens.front().empty()) {
        return nullptr;
    }
    const std::optional<text::Text> program = resolveProgram(tokens.front());
    const std::optional<std::wstring> wideProgram = program ? wideFromGbk(*program) : std::nullopt;
    std::optional<std::wstring> wideCommandLine = wideFromGbk(commandLine);
    if (!wideProgram || !wideCommandLine) {
        return nullptr;
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(wideProgram->c_str(), wideCommandLine->data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &process)) {
        return nullptr;
    }
    CloseHandle(process.hThread);
    return process.hProcess;
}

HANDLE handleOf(std::intptr_t token) {
    return reinterpret_cast<HANDLE>(token);
}

} // namespace

bool startProgram(std::string_view commandLine) {
    // Nothing to reap on Windows: the process object goes with its last handle.
    const HANDLE process = startProcess(commandLine);
    if (process == nullptr) {
        return false;
    }
    CloseHandle(process);
    return true;
}

std::optional<WatchedProgram> WatchedProgram::start(std::string_view commandLine) {
    const HANDLE process = startProcess(commandLine);
    if (process == nullptr) {
        return std::nullopt;
    }
    return WatchedProgram(reinterpret_cast<std::intptr_t>(process));
}

WatchedProgram::WatchedProgram(WatchedProgram&& other) noexcept
    : m_pid(std::exchange(other.m_pid, 0)), m_state(other.m_state) {}

WatchedProgram::~WatchedProgram() {
    if (m_pid != 0) {
        CloseHandle(handleOf(m_pid)); // the program goes on
    }
}

WatchedProgram::State WatchedProgram::state() {
    if (m_pid == 0 || m_state != State::Running) {
        return m_state;
    }
    DWORD exitCode = 0;
    if (WaitForSingleObject(handleOf(m_pid), 0) != WAIT_OBJECT_0 ||
        !GetExitCodeProcess(handleOf(m_pid), &exitCode)) {
        return m_state;
    }
    m_state = exitCode == 0 ? State::Succeeded : State::Failed;
    return m_state;
}

} // namespace qiwu::os
