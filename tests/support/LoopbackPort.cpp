#include "tests/support/LoopbackPort.h"

#include "tests/support/WaitFor.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qiwu::test {

bool portAnswers(const std::string& host, int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool answers = inet_pton(AF_INET, host.c_str(), &address.sin_addr) == 1 &&
                         connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return answers;
}

bool waitForFreePort(const std::string& host, int port, std::chrono::milliseconds timeout) {
    return waitFor([&] { return !portAnswers(host, port); }, timeout);
}

} // namespace qiwu::test
