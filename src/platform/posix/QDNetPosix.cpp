#include "platform/QDNet.h"

#include <arpa/inet.h>
#include <netinet/in.h>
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

} // namespace qds::platform
