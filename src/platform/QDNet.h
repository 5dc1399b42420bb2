// Sockets of the operating system, behind a small interface of our own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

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

bool Bind(SocketHandle socket, const SockAddr& address);
// The older name of Bind.
inline bool BindSocket(SocketHandle socket, const SockAddr& address) {
    return Bind(socket, address);
}
// Binds to the port on every local address.
bool BindAny(SocketHandle socket, uint16_t port);
// The address the socket is bound to (its port chosen by the system when
// bound to port 0).
bool LocalAddress(SocketHandle socket, SockAddr* out);
// Bytes received into data, or -1; from may be null.
long RecvFrom(SocketHandle socket, void* data, std::size_t length, SockAddr* from);
// As above, but a datagram longer than length is no error: its first length
// bytes are stored, the rest is lost, length is returned and *truncated is
// set, so that the caller can drop it whole. truncated may be null; it is
// false after any other datagram.
long RecvFrom(SocketHandle socket, void* data, std::size_t length, SockAddr* from, bool* truncated);
// 1 when the socket has something to read, 0 after timeoutMs, -1 on error.
int WaitReadable(SocketHandle socket, int timeoutMs);
// 1 when the socket can be written to or is in error (a connect in
// progress has ended), 0 after timeoutMs, -1 on error.
int WaitWritable(SocketHandle socket, int timeoutMs);
// The port of an address, in host order.
uint16_t PortOf(const SockAddr& address);
// The IPv4 address, in host order: 127.0.0.1 is 0x7F000001.
uint32_t AddressOf(const SockAddr& address);
// The IPv4 address as dotted text, without the port.
std::string AddressText(const SockAddr& address);

// ---- Stream sockets and options ----------------------------------------------------

SocketHandle OpenTcpSocket();

// Reads and writes on the socket return at once instead of waiting; a socket
// that has nothing to give fails with an error that IsWouldBlock accepts.
bool SetNonBlocking(SocketHandle socket);
// The system's receive and send buffers, in bytes; a size of 0 or less
// leaves that buffer as it is.
bool SetBufferSizes(SocketHandle socket, int receiveBytes, int sendBytes);
// Call on a listening socket before it is bound, so that its port can be
// bound again as soon as the socket is closed, even while connections of the
// old socket are still closing. It never lets two sockets share a port that
// is in use (on Windows, where the system option of that name would, it
// does nothing: a port held only by closing connections can be bound there
// anyway). Datagram sockets need no such call.
bool SetReuseAddress(SocketHandle socket);
bool Listen(SocketHandle socket, int backlog);
// The next connection waiting on a listening socket, non-blocking whatever
// the listener is, or kInvalidSocket (on a non-blocking listener with none
// waiting, with an error that IsWouldBlock accepts). peer may be null.
SocketHandle Accept(SocketHandle listener, SockAddr* peer);

enum class ConnectStatus {
    kConnected,  // connected already
    kInProgress, // a non-blocking socket is connecting: it turns writable (or in error) when done
    kFailed,     // LastSocketError tells why
};
ConnectStatus Connect(SocketHandle socket, const SockAddr& to);
// The outcome of a connect that was in progress, once the socket has been
// reported writable or in error: 0 when connected, else the system's error
// code (a refused connect gives the refusal). Reading it clears it.
int ConnectResult(SocketHandle socket);

// Bytes sent, or -1. Sending on a connection the peer has closed or reset
// fails with an error code; it never raises a signal.
long Send(SocketHandle socket, const void* data, std::size_t length);
// Bytes received, 0 when the peer has closed the connection in order, or -1.
long Recv(SocketHandle socket, void* data, std::size_t length);
// Ends both directions of a connection; the socket still needs CloseSocket.
bool ShutdownBoth(SocketHandle socket);

// What an error code, as LastSocketError gives it, means to the caller.
enum class SocketErrorKind {
    kWouldBlock,  // nothing to do now, or interrupted: try again when the socket is ready
    kConnReset,   // the connection is gone: reset, aborted or broken by the peer
    kNoResources, // the process or the system is out of descriptors or memory
    kOther,
};
SocketErrorKind ClassifyError(int code);
inline bool IsWouldBlock(int code) {
    return ClassifyError(code) == SocketErrorKind::kWouldBlock;
}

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
