#include "platform/QDNet.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>

#ifndef SIO_UDP_CONNRESET
#define SIO_UDP_CONNRESET _WSAIOW(IOC_VENDOR, 12)
#endif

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
    if (s == INVALID_SOCKET) return kInvalidSocket;
    // Without this, a datagram sent earlier to a closed port makes the next
    // receive on the socket fail.
    BOOL reportReset = FALSE;
    DWORD returned = 0;
    WSAIoctl(s, SIO_UDP_CONNRESET, &reportReset, sizeof reportReset, nullptr, 0, &returned, nullptr, nullptr);
    return static_cast<SocketHandle>(s);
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

bool BindSocket(SocketHandle socket, const SockAddr& address) {
    sockaddr_in native;
    std::memcpy(&native, &address, sizeof native);
    return bind(static_cast<SOCKET>(socket), reinterpret_cast<const sockaddr*>(&native), sizeof native) == 0;
}

bool LocalAddress(SocketHandle socket, SockAddr* out) {
    sockaddr_in native{};
    int length = sizeof native;
    if (getsockname(static_cast<SOCKET>(socket), reinterpret_cast<sockaddr*>(&native), &length) != 0) return false;
    std::memcpy(out, &native, sizeof native);
    return true;
}

long RecvFrom(SocketHandle socket, void* data, std::size_t length, SockAddr* from) {
    sockaddr_in native{};
    int size = sizeof native;
    long n = recvfrom(static_cast<SOCKET>(socket), static_cast<char*>(data), static_cast<int>(length), 0,
                      reinterpret_cast<sockaddr*>(&native), &size);
    if (n >= 0 && from != nullptr) std::memcpy(from, &native, sizeof native);
    return n;
}

int WaitReadable(SocketHandle socket, int timeoutMs) {
    WSAPOLLFD entry{static_cast<SOCKET>(socket), POLLRDNORM, 0};
    int n = WSAPoll(&entry, 1, timeoutMs);
    return n < 0 ? -1 : (n > 0 ? 1 : 0);
}

uint16_t PortOf(const SockAddr& address) {
    return ntohs(address.portBE);
}

} // namespace qds::platform
