#include "platform/QDPoller.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>

namespace qds::platform {
namespace {

bool ConnectDatagram(const Socket& socket, const SockAddr& to) {
    sockaddr_in native;
    static_assert(sizeof native == sizeof to);
    std::memcpy(&native, &to, sizeof native);
    return connect(static_cast<SOCKET>(socket.Get()), reinterpret_cast<const sockaddr*>(&native), sizeof native) == 0;
}

// WSAPoll waits on sockets only, so the wake channel is a pair of datagram
// sockets on loopback, each connected to the other: the receiver takes
// datagrams from its sender alone.
struct WakeChannel {
    Socket sender;
    Socket receiver;
    int error = 0; // why the channel could not be opened

    bool Valid() const { return receiver.Valid(); }
    void Signal() const {
        char one = 1;
        send(static_cast<SOCKET>(sender.Get()), &one, 1, 0);
    }
    void Empty() const {
        char bytes[16];
        while (recv(static_cast<SOCKET>(receiver.Get()), bytes, sizeof bytes, 0) > 0) {
        }
    }
};

WakeChannel OpenWakeChannel() {
    WakeChannel channel{Socket(OpenUdpSocket()), Socket(OpenUdpSocket())};
    SockAddr loopback{};
    SockAddr senderAddress{};
    SockAddr receiverAddress{};
    bool ok = channel.sender.Valid() && channel.receiver.Valid() && MakeSockAddr("127.0.0.1", 0, &loopback) &&
              Bind(channel.sender.Get(), loopback) && Bind(channel.receiver.Get(), loopback) &&
              LocalAddress(channel.sender.Get(), &senderAddress) &&
              LocalAddress(channel.receiver.Get(), &receiverAddress) &&
              ConnectDatagram(channel.sender, receiverAddress) && ConnectDatagram(channel.receiver, senderAddress) &&
              SetNonBlocking(channel.sender.Get()) && SetNonBlocking(channel.receiver.Get());
    if (!ok) {
        // Read before the sockets close, which may set another error.
        WakeChannel failed;
        failed.error = LastSocketError();
        return failed;
    }
    return channel;
}

struct PollTraits {
    using Record = WSAPOLLFD;

    // WSAPoll refuses the request as a whole when a record asks for a kind
    // of event it does not know: only these two are asked for.
    static short Events(uint32_t interest) {
        short events = 0;
        if ((interest & Poller::kRead) != 0) events |= POLLRDNORM;
        if ((interest & Poller::kWrite) != 0) events |= POLLWRNORM;
        return events;
    }
    static Record WakeRecord(const WakeChannel& channel) {
        return WSAPOLLFD{static_cast<SOCKET>(channel.receiver.Get()), POLLRDNORM, 0};
    }
    static Record Make(SocketHandle handle, uint32_t interest) {
        return WSAPOLLFD{static_cast<SOCKET>(handle), Events(interest), 0};
    }
    static void SetInterest(Record& record, uint32_t interest) { record.events = Events(interest); }
    static Poller::Ready Result(SocketHandle handle, const Record& record) {
        // A hang-up counts as readable too, as a peer's close does on the
        // other systems: the read tells how it ended.
        return Poller::Ready{handle, (record.revents & (POLLRDNORM | POLLRDBAND | POLLHUP)) != 0,
                             (record.revents & POLLWRNORM) != 0,
                             (record.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0};
    }
};

} // namespace

struct Poller::System : detail::PollState<PollTraits, WakeChannel> {
    System() : PollState(OpenWakeChannel()) {}
};

Poller::Poller() : m_system(std::make_unique<System>()) {}

Poller::~Poller() = default;

bool Poller::Valid() const {
    return m_system->channel.Valid();
}

int Poller::OpenError() const {
    return m_system->channel.error;
}

bool Poller::Add(SocketHandle socket, uint32_t interest) {
    return m_system->Change(System::Table::Op::kAdd, socket, interest);
}

bool Poller::Modify(SocketHandle socket, uint32_t interest) {
    return m_system->Change(System::Table::Op::kModify, socket, interest);
}

bool Poller::Remove(SocketHandle socket) {
    return m_system->Change(System::Table::Op::kRemove, socket, 0);
}

std::size_t Poller::Size() const {
    return m_system->table.Size();
}

int Poller::Wait(int timeoutMs, std::vector<Ready>& out) {
    auto& table = m_system->table;
    table.BeginWait();
    int n = WSAPoll(table.Records(), static_cast<ULONG>(table.Count()), timeoutMs < 0 ? -1 : timeoutMs);
    if (n > 0 && (table.Records()[0].revents & POLLRDNORM) != 0) m_system->Drain();
    table.EndWait(out);
    if (n == SOCKET_ERROR) return -1;
    return static_cast<int>(out.size());
}

void Poller::Wake() {
    m_system->Wake();
}

} // namespace qds::platform
