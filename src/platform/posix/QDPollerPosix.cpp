/*
 * Carries out Poller with poll and an eventfd as its wake channel. Add, Modify and Remove queue
 * their change in the table and signal the eventfd if a Wait is running. Wait applies the queue,
 * polls the records, drains the eventfd if it was signalled, then collects the results. The
 * records change only in the owner's thread, so poll can run without the table's lock.
 */
#include "platform/QDPoller.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace qds::platform {
namespace {

// The wake channel is an eventfd: a write makes it readable until it is read.
class EventFd {
public:
    EventFd() : m_fd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)), m_error(m_fd < 0 ? errno : 0) {}
    ~EventFd() {
        if (m_fd >= 0) close(m_fd);
    }
    EventFd(const EventFd&) = delete;
    EventFd& operator=(const EventFd&) = delete;

    int Get() const { return m_fd; }
    bool Valid() const { return m_fd >= 0; }
    int Error() const { return m_error; }
    void Signal() const {
        uint64_t one = 1;
        // The write can fail with EAGAIN when the counter is full, but the eventfd is then
        // readable already, so no wake is lost.
        ssize_t written = write(m_fd, &one, sizeof one);
        static_cast<void>(written);
    }
    void Empty() const {
        uint64_t count = 0;
        // One read takes the whole count and sets it to zero, however many signals came.
        ssize_t drained = read(m_fd, &count, sizeof count);
        static_cast<void>(drained);
    }

private:
    // Must stay declared before m_error, whose initializer tests it.
    int m_fd;
    int m_error; // why the channel could not be opened
};

struct PollTraits {
    using Record = pollfd;

    // An interest of 0 gives no events, yet poll still reports POLLERR, POLLHUP and POLLNVAL.
    static short Events(uint32_t interest) {
        short events = 0;
        if ((interest & Poller::kRead) != 0) events |= POLLIN;
        if ((interest & Poller::kWrite) != 0) events |= POLLOUT;
        return events;
    }
    static Record WakeRecord(const EventFd& channel) { return pollfd{channel.Get(), POLLIN, 0}; }
    static Record Make(SocketHandle handle, uint32_t interest) {
        return pollfd{static_cast<int>(handle), Events(interest), 0};
    }
    static void SetInterest(Record& record, uint32_t interest) { record.events = Events(interest); }
    static Poller::Ready Result(SocketHandle handle, const Record& record) {
        // A hang-up counts as readable too: the read tells how it ended.
        return Poller::Ready{handle, (record.revents & (POLLIN | POLLHUP)) != 0, (record.revents & POLLOUT) != 0,
                             (record.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0};
    }
};

} // namespace

struct Poller::System : detail::PollState<PollTraits, EventFd> {};

Poller::Poller() : m_system(std::make_unique<System>()) {}

Poller::~Poller() = default;

bool Poller::Valid() const {
    return m_system->channel.Valid();
}

int Poller::OpenError() const {
    return m_system->channel.Error();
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
    int n = poll(table.Records(), static_cast<nfds_t>(table.Count()), timeoutMs < 0 ? -1 : timeoutMs);
    // Saved at once, because the calls below may change errno.
    int error = errno;
    if (n > 0 && (table.Records()[0].revents & POLLIN) != 0) m_system->Drain();
    // Needed after a failed poll too, since it clears the waiting mark that BeginWait set.
    table.EndWait(out);
    // A signal ends the wait as a Wake does.
    if (n < 0) return error == EINTR ? 0 : -1;
    // n would also count the wake record and sockets removed meanwhile.
    return static_cast<int>(out.size());
}

void Poller::Wake() {
    m_system->Wake();
}

} // namespace qds::platform
