// qiwu-demo-server: stands in for the maker's update server (and web site) in the demo and in process
// tests. Serves a release tree read-only and logs each request on one line to standard output.
#include "tools/TreeServer.h"

#include <atomic>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <pthread.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr std::string_view toolName = "qiwu-demo-server";
constexpr int badUsage = 2;

constexpr std::string_view usage = R"(Usage: qiwu-demo-server [--address ADDRESS] [--port PORT] TREE

Serves the files below the folder TREE read-only over HTTP (GET and HEAD), as the update server
and the maker's web site would: /app/1.txt, /app/KEY/1.txt, /app/up/1.txt, the files that the
manifests name, and pages (a folder's address serves its index.html). Honours "Range: bytes=N-",
also written without the blank as the updater sends it.
Nothing outside TREE is served: no "..", no links that lead out.

  --address ADDRESS  the address to listen on (default 127.0.0.1; 0.0.0.0 for every interface)
  --port PORT        the port (default 8080, where the programs look); 0 picks a free port
  -h, --help         show this help

The first line on standard output says where the server listens:
  qiwu-demo-server: serving TREE at http://ADDRESS:PORT/
then each request gets one line: method, target, status and body bytes, e.g.
  GET /app/1.txt 200 412
SIGINT or SIGTERM stops the server; the exit status is then 0. 1: the tree or the port failed,
2: bad command line.
)";

struct ServerOptions {
    bool help = false;
    std::string address = "127.0.0.1";
    int port = 8080;
    std::vector<std::string> positional;
};

// Fills options from the arguments; the reason when they are wrong.
std::string parseOptions(const std::vector<std::string>& arguments, ServerOptions& options) {
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "-h" || argument == "--help") {
            options.help = true;
            continue;
        }
        if (argument.size() < 2 || argument[0] != '-') {
            options.positional.push_back(argument);
            continue;
        }
        const std::size_t equals = argument.find('=');
        const std::string name = argument.substr(0, equals);
        if (name != "--address" && name != "--port") {
            return "unknown option " + name;
        }
        std::string value;
        if (equals != std::string::npos) {
            value = argument.substr(equals + 1);
        } else if (i + 1 < arguments.size()) {
            value = arguments[++i];
        } else {
            return name + " needs a value";
        }
        if (name == "--address") {
            options.address = value;
            continue;
        }
        const auto [end, code] = std::from_chars(value.data(), value.data() + value.size(), options.port);
        if (value.empty() || code != std::errc() || end != value.data() + value.size() || options.port < 0 ||
            options.port > 65535) {
            return "the port must be a number from 0 to 65535";
        }
    }
    if (!options.help && options.positional.size() != 1) {
        return "expected one TREE folder, got " + std::to_string(options.positional.size()) + " argument(s)";
    }
    return {};
}

// Request lines come from the server's worker threads; each goes out whole and at once, so that a
// test or a person watching sees every request as soon as it has been answered.
class LineLog {
public:
    void write(const std::string& line) {
        const std::lock_guard lock(m_mutex);
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }

private:
    std::mutex m_mutex;
};

int serve(const ServerOptions& options) {
    std::error_code error;
    const fs::path root = fs::canonical(options.positional[0], error);
    if (error || !fs::is_directory(root, error)) {
        std::cerr << toolName << ": no folder \"" << options.positional[0] << "\"\n";
        return 1;
    }

    // The stop signals are taken by sigwait below rather than by a handler, because stopping the server
    // is not async-signal-safe. Blocked before any thread starts, so that every thread inherits it.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // A client that hangs up in the middle of a body must not end the server.
    std::signal(SIGPIPE, SIG_IGN);

    LineLog log;
    httplib::Server server;
    qiwu::tools::serveTree(server, root, [&log](const std::string& line) { log.write(line); });
    // Address reuse lets a restarted server bind at once while the connections that the last one closed
    // still wait out their time on the port. cpp-httplib's default would share the port instead, so that
    // a second server on a taken port would start without an error.
    server.set_socket_options([](int socket) {
        const int yes = 1;
        setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    const int port = options.port == 0
                         ? server.bind_to_any_port(options.address)
                         : (server.bind_to_port(options.address, options.port) ? options.port : -1);
    if (port <= 0) {
        std::cerr << toolName << ": cannot listen on " << options.address << " port " << options.port << "\n";
        return 1;
    }
    const bool ipv6 = options.address.find(':') != std::string::npos;
    log.write(std::string(toolName) + ": serving " + root.string() + " at http://" +
              (ipv6 ? "[" + options.address + "]" : options.address) + ":" + std::to_string(port) + "/");

    std::atomic<bool> stopping{false};
    std::atomic<bool> finished{false};
    std::thread serving([&] {
        server.listen_after_bind();
        finished = true;
        // Ended by itself: wake the main thread, which otherwise waits for a signal forever.
        if (!stopping) {
            kill(getpid(), SIGTERM);
        }
    });
    int signal = 0;
    sigwait(&stopSignals, &signal);
    const bool failed = finished;
    stopping = true;
    // A signal that comes before the listening loop has begun would find nothing to stop yet.
    while (!finished) {
        server.stop();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    serving.join();
    if (failed) {
        std::cerr << toolName << ": the server stopped by itself\n";
        return 1;
    }
    log.write(std::string(toolName) + ": stopped");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    ServerOptions options;
    if (const std::string problem = parseOptions({argv + 1, argv + argc}, options); !problem.empty()) {
        std::cerr << toolName << ": " << problem << "\n" << toolName << ": try " << toolName << " --help\n";
        return badUsage;
    }
    if (options.help) {
        std::cout << usage;
        return 0;
    }
    return serve(options);
}
