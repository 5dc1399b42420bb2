#include "platform/QDNet.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <climits>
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
    // A datagram socket here refuses a send that meets another one under
    // way on the same socket from another thread, or a full buffer: such a
    // datagram is tried again a few times over some milliseconds rather than
    // fail the request or answer it carries.
    constexpr int kWouldBlockRetries = 20;
    sockaddr_in address;
    std::memcpy(&address, &to, sizeof address);
    for (int attempt = 0;; ++attempt) {
        const int sent = sendto(static_cast<SOCKET>(socket), static_cast<const char*>(data), static_cast<int>(length),
                                0, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        if (sent != SOCKET_ERROR || WSAGetLastError() != WSAEWOULDBLOCK || attempt == kWouldBlockRetries) return sent;
        Sleep(1);
    }
}

bool Bind(SocketHandle socket, const SockAddr& address) {
    sockaddr_in native;
    std::memcpy(&native, &address, sizeof native);
    return bind(static_cast<SOCKET>(socket), reinterpret_cast<const sockaddr*>(&native), sizeof native) == 0;
}

bool BindAny(SocketHandle socket, uint16_t port) {
    sockaddr_in native{};
    native.sin_family = AF_INET;
    native.sin_port = htons(port);
    native.sin_addr.s_addr = htonl(INADDR_ANY);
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

long RecvFrom(SocketHandle socket, void* data, std::size_t length, SockAddr* from, bool* truncated) {
    sockaddr_in native{};
    int size = sizeof native;
    long n = recvfrom(static_cast<SOCKET>(socket), static_cast<char*>(data), static_cast<int>(length), 0,
                      reinterpret_cast<sockaddr*>(&native), &size);
    // A datagram longer than the buffer fills it and fails with WSAEMSGSIZE;
    // the rest of it is gone.
    bool cut = n == SOCKET_ERROR && WSAGetLastError() == WSAEMSGSIZE;
    if (n == SOCKET_ERROR && !cut) return -1;
    if (truncated != nullptr) *truncated = cut;
    if (from != nullptr) std::memcpy(from, &native, sizeof native);
    return cut ? static_cast<long>(length) : n;
}

int WaitReadable(SocketHandle socket, int timeoutMs) {
    WSAPOLLFD entry{static_cast<SOCKET>(socket), POLLRDNORM, 0};
    int n = WSAPoll(&entry, 1, timeoutMs);
    return n < 0 ? -1 : (n > 0 ? 1 : 0);
}

int WaitWritable(SocketHandle socket, int timeoutMs) {
    WSAPOLLFD entry{static_cast<SOCKET>(socket), POLLWRNORM, 0};
    int n = WSAPoll(&entry, 1, timeoutMs);
    return n < 0 ? -1 : (n > 0 ? 1 : 0);
}

// ---- Stream sockets and options ----------------------------------------------------

SocketHandle OpenTcpSocket() {
    SOCKET s = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    return s == INVALID_SOCKET ? kInvalidSocket : static_cast<SocketHandle>(s);
}

bool SetNonBlocking(SocketHandle socket) {
    u_long on = 1;
    return ioctlsocket(static_cast<SOCKET>(socket), FIONBIO, &on) == 0;
}

bool SetBufferSizes(SocketHandle socket, int receiveBytes, int sendBytes) {
    SOCKET s = static_cast<SOCKET>(socket);
    bool ok = true;
    if (receiveBytes > 0) {
        ok = setsockopt(s, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&receiveBytes), sizeof receiveBytes) ==
             0;
    }
    if (sendBytes > 0) {
        ok = setsockopt(s, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&sendBytes), sizeof sendBytes) == 0 &&
             ok;
    }
    return ok;
}

bool SetReuseAddress(SocketHandle) {
    // Windows binds a port held only by closing connections without any
    // option. Its SO_REUSEADDR would let a second socket take a port in use,
    // and SO_EXCLUSIVEADDRUSE would refuse the port while connections
    // accepted by the old listener live on: neither is wanted.
    return true;
}

bool Listen(SocketHandle socket, int backlog) {
    return listen(static_cast<SOCKET>(socket), backlog) == 0;
}

SocketHandle Accept(SocketHandle listener, SockAddr* peer) {
    sockaddr_in native{};
    int size = sizeof native;
    SOCKET s = accept(static_cast<SOCKET>(listener), reinterpret_cast<sockaddr*>(&native), &size);
    if (s == INVALID_SOCKET) return kInvalidSocket;
    // An accepted socket takes the listener's mode; it is made non-blocking
    // whatever that is, as on the other systems.
    u_long on = 1;
    if (ioctlsocket(s, FIONBIO, &on) != 0) {
        int error = WSAGetLastError();
        closesocket(s);
        WSASetLastError(error);
        return kInvalidSocket;
    }
    if (peer != nullptr) std::memcpy(peer, &native, sizeof native);
    return static_cast<SocketHandle>(s);
}

ConnectStatus Connect(SocketHandle socket, const SockAddr& to) {
    sockaddr_in native;
    std::memcpy(&native, &to, sizeof native);
    if (connect(static_cast<SOCKET>(socket), reinterpret_cast<const sockaddr*>(&native), sizeof native) == 0) {
        return ConnectStatus::kConnected;
    }
    int error = WSAGetLastError();
    return error == WSAEWOULDBLOCK || error == WSAEINPROGRESS ? ConnectStatus::kInProgress : ConnectStatus::kFailed;
}

int ConnectResult(SocketHandle socket) {
    int error = 0;
    int size = sizeof error;
    if (getsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) != 0) {
        return WSAGetLastError();
    }
    return error;
}

long Send(SocketHandle socket, const void* data, std::size_t length) {
    int n = length > INT_MAX ? INT_MAX : static_cast<int>(length);
    return send(static_cast<SOCKET>(socket), static_cast<const char*>(data), n, 0);
}

long Recv(SocketHandle socket, void* data, std::size_t length) {
    int n = length > INT_MAX ? INT_MAX : static_cast<int>(length);
    return recv(static_cast<SOCKET>(socket), static_cast<char*>(data), n, 0);
}

bool ShutdownBoth(SocketHandle socket) {
    return shutdown(static_cast<SOCKET>(socket), SD_BOTH) == 0;
}

SocketErrorKind ClassifyError(int code) {
    switch (code) {
        case WSAEWOULDBLOCK:
        case WSAEINTR:
            return SocketErrorKind::kWouldBlock;
        case WSAECONNRESET:
        case WSAECONNABORTED:
        case WSAENETRESET:
            return SocketErrorKind::kConnReset;
        case WSAEMFILE:
        case WSAENOBUFS:
            return SocketErrorKind::kNoResources;
        default:
            return SocketErrorKind::kOther;
    }
}

} // namespace qds::platform
