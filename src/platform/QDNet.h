// Sockets of the operating system, behind a small interface of our own.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qds::platform {

using SocketHandle = uint64_t;
constexpr SocketHandle kInvalidSocket = ~SocketHandle{0};

// An IPv4 socket address laid out as the systems lay out theirs (16 bytes:
// family, port and address in network byte order, 8 bytes of zero).
struct SockAddr {
    uint16_t family;
    uint16_t portBE;
    uint32_t addressBE;
    uint8_t zero[8];
};
static_assert(sizeof(SockAddr) == 16);

// Builds an address from dotted text and a port in host order; false when
// the text is no IPv4 address.
bool MakeSockAddr(const char* dotted, uint16_t port, SockAddr* out);

// Starts and stops the socket layer; StartSockets gives 0 or the system's
// error code.
int StartSockets();
void StopSockets();

// The last socket error of this thread, as the system numbers it.
int LastSocketError();

SocketHandle OpenUdpSocket();
void CloseSocket(SocketHandle socket);

// Bytes sent, or -1.
long SendTo(SocketHandle socket, const void* data, std::size_t length, const SockAddr& to);

bool BindSocket(SocketHandle socket, const SockAddr& address);
// The address the socket is bound to (its port chosen by the system when
// bound to port 0).
bool LocalAddress(SocketHandle socket, SockAddr* out);
// Bytes received into data, or -1; from may be null.
long RecvFrom(SocketHandle socket, void* data, std::size_t length, SockAddr* from);
// 1 when the socket has something to read, 0 after timeoutMs, -1 on error.
int WaitReadable(SocketHandle socket, int timeoutMs);
// The port of an address, in host order.
uint16_t PortOf(const SockAddr& address);

} // namespace qds::platform

namespace qds::platform {

// Owns one socket and closes it when it goes.
class Socket {
public:
    Socket() = default;
    explicit Socket(SocketHandle handle) : m_handle(handle) {}
    Socket(Socket&& other) noexcept : m_handle(other.Release()) {}
    Socket& operator=(Socket&& other) noexcept {
        Reset(other.Release());
        return *this;
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    ~Socket() { Reset(); }

    SocketHandle Get() const { return m_handle; }
    bool Valid() const { return m_handle != kInvalidSocket; }
    SocketHandle Release() {
        SocketHandle handle = m_handle;
        m_handle = kInvalidSocket;
        return handle;
    }
    void Reset(SocketHandle handle = kInvalidSocket) {
        if (m_handle != kInvalidSocket) CloseSocket(m_handle);
        m_handle = handle;
    }

private:
    SocketHandle m_handle = kInvalidSocket;
};

} // namespace qds::platform
