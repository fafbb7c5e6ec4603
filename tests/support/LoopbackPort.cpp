/*
 * Opens short-lived IPv4 sockets to find out whether a port accepts connections, or to obtain a
 * port number that was free a moment ago. Both functions close their socket before returning, so
 * nothing stays reserved for the caller.
 */
#include "tests/support/LoopbackPort.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qiwu::test {

bool portAnswers(const std::string& host, int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    // inet_pton returns 1 only for a dotted IPv4 address; for a host name connect is skipped and
    // the answer is false.
    const bool answers = inet_pton(AF_INET, host.c_str(), &address.sin_addr) == 1 &&
                         connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return answers;
}

int refusedPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        return 0;
    }
    // The port stays 0, which asks bind to choose one; getsockname then overwrites address with
    // the choice.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    // Bound to a port of the kernel's choosing and closed again at once, so nobody listens there.
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    // Reached after a failed bind as well, with port still 0.
    close(fd);
    return port;
}

} // namespace qiwu::test
