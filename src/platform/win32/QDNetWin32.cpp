#include "platform/QDNet.h"

#include <winsock2.h>
#include <ws2tcpip.h>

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
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data);
}

void StopSockets() {
    WSACleanup();
}

int LastSocketError() {
    return WSAGetLastError();
}

SocketHandle OpenUdpSocket() {
    SOCKET s = WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    return s == INVALID_SOCKET ? kInvalidSocket : static_cast<SocketHandle>(s);
}

void CloseSocket(SocketHandle socket) {
    if (socket != kInvalidSocket) closesocket(static_cast<SOCKET>(socket));
}

long SendTo(SocketHandle socket, const void* data, std::size_t length, const SockAddr& to) {
    sockaddr_in address;
    std::memcpy(&address, &to, sizeof address);
    return sendto(static_cast<SOCKET>(socket), static_cast<const char*>(data), static_cast<int>(length), 0,
                  reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

} // namespace qds::platform
