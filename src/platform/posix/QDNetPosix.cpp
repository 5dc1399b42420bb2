#include "platform/QDNet.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qds::platform {

static_assert(sizeof(sockaddr_in) == sizeof(SockAddr));

bool MakeSockAddr(const char* dotted, uint16_t port, SockAddr* out) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    if (dotted == nullptr || inet_pton(AF_INET, dotted, &address.sin_addr) != 1) return false;
    std::memcpy(out, &address, sizeof address);
    return true;
}

int StartSockets() {
    return 0;
}

void StopSockets() {}

int LastSocketError() {
    return errno;
}

SocketHandle OpenUdpSocket() {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    return fd < 0 ? kInvalidSocket : static_cast<SocketHandle>(fd);
}

void CloseSocket(SocketHandle socket) {
    if (socket != kInvalidSocket) close(static_cast<int>(socket));
}

long SendTo(SocketHandle socket, const void* data, std::size_t length, const SockAddr& to) {
    sockaddr_in address;
    std::memcpy(&address, &to, sizeof address);
    return static_cast<long>(sendto(static_cast<int>(socket), data, length, MSG_NOSIGNAL,
                                    reinterpret_cast<const sockaddr*>(&address), sizeof address));
}

bool BindSocket(SocketHandle socket, const SockAddr& address) {
    sockaddr_in native;
    std::memcpy(&native, &address, sizeof native);
    return bind(static_cast<int>(socket), reinterpret_cast<const sockaddr*>(&native), sizeof native) == 0;
}

bool LocalAddress(SocketHandle socket, SockAddr* out) {
    sockaddr_in native{};
    socklen_t length = sizeof native;
    if (getsockname(static_cast<int>(socket), reinterpret_cast<sockaddr*>(&native), &length) != 0) return false;
    std::memcpy(out, &native, sizeof native);
    return true;
}

long RecvFrom(SocketHandle socket, void* data, std::size_t length, SockAddr* from) {
    sockaddr_in native{};
    socklen_t size = sizeof native;
    long n = static_cast<long>(
        recvfrom(static_cast<int>(socket), data, length, 0, reinterpret_cast<sockaddr*>(&native), &size));
    if (n >= 0 && from != nullptr) std::memcpy(from, &native, sizeof native);
    return n;
}

int WaitReadable(SocketHandle socket, int timeoutMs) {
    pollfd entry{static_cast<int>(socket), POLLIN, 0};
    int n = poll(&entry, 1, timeoutMs);
    return n < 0 ? -1 : (n > 0 ? 1 : 0);
}

uint16_t PortOf(const SockAddr& address) {
    return ntohs(address.portBE);
}

} // namespace qds::platform
