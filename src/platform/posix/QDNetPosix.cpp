/*
 * Carries out the socket interface with the system's BSD socket calls. A SocketHandle is a file
 * descriptor widened to 64 bits: the functions that open or accept turn a negative descriptor into
 * kInvalidSocket, and the others narrow the handle back to int. Addresses are copied byte for byte
 * between SockAddr and sockaddr_in, so port and address stay in network order on both sides. When
 * a system call fails the reason stays in errno, which LastSocketError reads and ClassifyError
 * sorts for the caller.
 */
#include "platform/QDNet.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qds::platform {

// The memcpy calls below copy a whole address in either direction, so the two types must be of one
// size.
static_assert(sizeof(sockaddr_in) == sizeof(SockAddr));

bool MakeSockAddr(const char* dotted, uint16_t port, SockAddr* out) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    // inet_pton gives 1 only for a well-formed address. Out is written after this test, so it
    // keeps its old content on failure.
    if (dotted == nullptr || inet_pton(AF_INET, dotted, &address.sin_addr) != 1) return false;
    std::memcpy(out, &address, sizeof address);
    return true;
}

// Sockets need no set-up here, so starting cannot fail and stopping has nothing to undo.
int StartSockets() {
    return 0;
}

void StopSockets() {}

int LastSocketError() {
    // Later calls may overwrite errno, so read it right after the call that failed.
    return errno;
}

SocketHandle OpenUdpSocket() {
    // Setting close-on-exec as the socket is made leaves no moment in which another thread's fork
    // and exec could pass the descriptor on.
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

bool Bind(SocketHandle socket, const SockAddr& address) {
    sockaddr_in native;
    std::memcpy(&native, &address, sizeof native);
    return bind(static_cast<int>(socket), reinterpret_cast<const sockaddr*>(&native), sizeof native) == 0;
}

bool BindAny(SocketHandle socket, uint16_t port) {
    sockaddr_in native{};
    native.sin_family = AF_INET;
    native.sin_port = htons(port);
    native.sin_addr.s_addr = htonl(INADDR_ANY);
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

long RecvFrom(SocketHandle socket, void* data, std::size_t length, SockAddr* from, bool* truncated) {
    sockaddr_in native{};
    socklen_t size = sizeof native;
    // With MSG_TRUNC the system gives the datagram's whole length.
    long n = static_cast<long>(
        recvfrom(static_cast<int>(socket), data, length, MSG_TRUNC, reinterpret_cast<sockaddr*>(&native), &size));
    if (n < 0) return -1;
    // With length 512, a datagram of 600 bytes gives n = 600: cut is true and 512 is returned. One
    // of exactly 512 bytes is whole, so cut stays false.
    bool cut = static_cast<std::size_t>(n) > length;
    if (truncated != nullptr) *truncated = cut;
    if (from != nullptr) std::memcpy(from, &native, sizeof native);
    return cut ? static_cast<long>(length) : n;
}

int WaitReadable(SocketHandle socket, int timeoutMs) {
    pollfd entry{static_cast<int>(socket), POLLIN, 0};
    int n = poll(&entry, 1, timeoutMs);
    // A signal that interrupts poll also gives -1, with EINTR in errno.
    return n < 0 ? -1 : (n > 0 ? 1 : 0);
}

int WaitWritable(SocketHandle socket, int timeoutMs) {
    pollfd entry{static_cast<int>(socket), POLLOUT, 0};
    int n = poll(&entry, 1, timeoutMs);
    // poll reports errors and hang-ups unasked, so a connect that failed ends this wait with 1 as
    // well; ConnectResult then tells the outcome.
    return n < 0 ? -1 : (n > 0 ? 1 : 0);
}

// ---- Stream sockets and options ----------------------------------------------------

SocketHandle OpenTcpSocket() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    return fd < 0 ? kInvalidSocket : static_cast<SocketHandle>(fd);
}

bool SetNonBlocking(SocketHandle socket) {
    int fd = static_cast<int>(socket);
    int flags = fcntl(fd, F_GETFL, 0);
    // The flags are read first so that the others survive the write. A failed read gives -1, which
    // must not be written back as flags.
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

bool SetBufferSizes(SocketHandle socket, int receiveBytes, int sendBytes) {
    int fd = static_cast<int>(socket);
    bool ok = true;
    if (receiveBytes > 0) ok = setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBytes, sizeof receiveBytes) == 0;
    // The send size is tried even when the receive size was refused, and the trailing && ok keeps
    // that first failure in the result.
    if (sendBytes > 0) ok = setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBytes, sizeof sendBytes) == 0 && ok;
    return ok;
}

bool SetReuseAddress(SocketHandle socket) {
    // Lets bind take a port whose old connections wait out their close;
    // a port with a live listener stays refused.
    int on = 1;
    return setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0;
}

bool Listen(SocketHandle socket, int backlog) {
    return listen(static_cast<int>(socket), backlog) == 0;
}

SocketHandle Accept(SocketHandle listener, SockAddr* peer) {
    sockaddr_in native{};
    socklen_t size = sizeof native;
    // An accepted socket does not take over the listener's non-blocking mode on Linux, so both
    // flags are asked for here, in the same step that creates the descriptor.
    int fd =
        accept4(static_cast<int>(listener), reinterpret_cast<sockaddr*>(&native), &size, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return kInvalidSocket;
    if (peer != nullptr) std::memcpy(peer, &native, sizeof native);
    return static_cast<SocketHandle>(fd);
}

ConnectStatus Connect(SocketHandle socket, const SockAddr& to) {
    sockaddr_in native;
    std::memcpy(&native, &to, sizeof native);
    if (connect(static_cast<int>(socket), reinterpret_cast<const sockaddr*>(&native), sizeof native) == 0) {
        return ConnectStatus::kConnected;
    }
    // An interrupted connect goes on in the background, as one that would block.
    return errno == EINPROGRESS || errno == EINTR ? ConnectStatus::kInProgress : ConnectStatus::kFailed;
}

int ConnectResult(SocketHandle socket) {
    int error = 0;
    socklen_t size = sizeof error;
    // If the query itself fails, its own errno is returned, so a bad handle is not mistaken for a
    // finished connect.
    if (getsockopt(static_cast<int>(socket), SOL_SOCKET, SO_ERROR, &error, &size) != 0) return errno;
    return error;
}

long Send(SocketHandle socket, const void* data, std::size_t length) {
    // MSG_NOSIGNAL turns a broken connection into an EPIPE error; without it SIGPIPE would by
    // default end the process.
    return static_cast<long>(send(static_cast<int>(socket), data, length, MSG_NOSIGNAL));
}

long Recv(SocketHandle socket, void* data, std::size_t length) {
    return static_cast<long>(recv(static_cast<int>(socket), data, length, 0));
}

bool ShutdownBoth(SocketHandle socket) {
    return shutdown(static_cast<int>(socket), SHUT_RDWR) == 0;
}

SocketErrorKind ClassifyError(int code) {
    switch (code) {
        // Where EWOULDBLOCK has the same value as EAGAIN its case must be left out, as two equal
        // case labels do not compile.
        case EAGAIN:
#if EWOULDBLOCK != EAGAIN
        case EWOULDBLOCK:
#endif
        case EINTR:
            return SocketErrorKind::kWouldBlock;
        case ECONNRESET:
        case ECONNABORTED:
        case EPIPE:
        case ENETRESET:
            return SocketErrorKind::kConnReset;
        case EMFILE:
        case ENFILE:
        case ENOBUFS:
        case ENOMEM:
            return SocketErrorKind::kNoResources;
        default:
            return SocketErrorKind::kOther;
    }
}

} // namespace qds::platform
