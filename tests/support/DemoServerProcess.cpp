/*
 * Starts the demo server as a child process and learns its port from the first line it prints,
 * which is also how the constructor waits for it to listen. requests then reads the lines that
 * follow, so the banner is never among them.
 */
#include "tests/support/DemoServerProcess.h"

#include <cstdlib>

namespace qiwu::test {

namespace {

std::string serverProgram() {
    const char* folder = std::getenv("QIWU_BIN_DIR");
    return std::string(folder != nullptr ? folder : ".") + "/qiwu-demo-server";
}

} // namespace

DemoServerProcess::DemoServerProcess(const std::filesystem::path& tree, int port)
    : m_process(serverProgram(), {"--address", "127.0.0.1", "--port", std::to_string(port), tree.string()}) {
    // The first line: "qiwu-demo-server: serving TREE at http://127.0.0.1:PORT/".
    const std::optional<std::string> banner = m_process.readLine();
    const std::string at = " at http://127.0.0.1:";
    // Searched from the end because the folder name stands earlier in the line and could contain
    // the same words.
    const std::size_t address = banner ? banner->rfind(at) : std::string::npos;
    if (address != std::string::npos) {
        m_port = std::atoi(banner->c_str() + address + at.size());
    }
}

std::vector<std::string> DemoServerProcess::requests(std::chrono::milliseconds timeout) {
    std::vector<std::string> lines;
    // The timeout starts anew for each line, so the whole call can take longer.
    while (const std::optional<std::string> line = m_process.readLine(timeout)) {
        lines.push_back(*line);
    }
    return lines;
}

} // namespace qiwu::test
