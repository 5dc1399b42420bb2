// Waits on many sockets at once, with no limit on their number or on the
// values of their handles.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/QDNet.h"

namespace qds::platform {

// One thread, the owner, calls Wait, and never from two threads at once.
// Add, Modify, Remove and Wake may be called from any thread, during a Wait
// too: a change made during a Wait ends it, so that the next Wait sees the
// change. The sockets stay the caller's; the poller closes none. Needs
// StartSockets.
//
// Readiness is a hint: a socket reported readable may still have nothing to
// read by the time it is read (non-blocking sockets then fail with an error
// that IsWouldBlock accepts).
class Poller {
public:
    static constexpr uint32_t kRead = 1;
    static constexpr uint32_t kWrite = 2;

    struct Ready {
        SocketHandle handle;
        bool readable; // also when the peer has closed or reset the connection: Recv tells
        bool writable;
        bool error; // error or hang-up: Recv, or ConnectResult while connecting, tells which
    };

    Poller();
    ~Poller();
    Poller(const Poller&) = delete;
    Poller& operator=(const Poller&) = delete;

    // False when the system gave no means to end a Wait early; such a
    // poller must not be used.
    bool Valid() const;
    // The system's error code from opening the means to end a Wait early,
    // when Valid is false; 0 otherwise.
    int OpenError() const;

    // interest is kRead, kWrite, both, or 0 (errors and hang-ups only).
    // False when the socket is in the set already or is kInvalidSocket.
    bool Add(SocketHandle socket, uint32_t interest);
    // False when the socket is not in the set.
    bool Modify(SocketHandle socket, uint32_t interest);
    // False when the socket is not in the set. Once this returns, no Wait
    // that starts afterwards reports the socket, and a Wait in progress
    // does not either: the socket may be closed.
    bool Remove(SocketHandle socket);
    // The number of sockets in the set.
    std::size_t Size() const;

    // Waits until a socket of the set is ready, Wake is called, the set is
    // changed by another thread or timeoutMs ends (less than 0: no end).
    // Replaces the content of out with the ready sockets and gives their
    // number, 0 when none is ready, or -1 when the system failed.
    int Wait(int timeoutMs, std::vector<Ready>& out);

    // Ends the Wait in progress at once, or the next one when none is in
    // progress. Wakes that come before a Wait sees them count as one, so
    // calling it often costs little.
    void Wake();

private:
    struct System; // the system's poll records, the poll call and the wake channel; one per back end
    std::unique_ptr<System> m_system;
};

namespace detail {

// The set of a Poller, kept in the system's own poll records so that the
// array goes to the system as it is. Other threads' changes are queued under
// the lock and applied by the owner before each wait; a handle's position is
// found through a hash map, and a removed record is replaced by the last
// one, so each change costs the same whatever the size of the set.
//
// Traits gives: Record (the system's record type), Record Make(SocketHandle,
// uint32_t interest), void SetInterest(Record&, uint32_t), and
// Poller::Ready Result(SocketHandle, const Record&).
template <class Traits>
class PollTable {
public:
    using Record = typename Traits::Record;
    enum class Op { kAdd, kModify, kRemove };

    // The record at index 0 is the wake channel's; it stays first.
    explicit PollTable(const Record& wake) {
        m_records.push_back(wake);
        m_handles.push_back(kInvalidSocket);
    }

    // Any thread. *waiting tells whether the owner is waiting now and must
    // be woken for the change to take effect.
    bool Change(Op op, SocketHandle handle, uint32_t interest, bool* waiting) {
        if (handle == kInvalidSocket) return false;
        interest &= Poller::kRead | Poller::kWrite;
        std::lock_guard<std::mutex> hold(m_lock);
        auto it = m_slots.find(handle);
        bool present = it != m_slots.end() && it->second.present;
        if (op == Op::kAdd) {
            if (present) return false;
            // A handle is queued at most once, so with room for every slot
            // no later change needs memory: an add either stands whole or
            // throws std::bad_alloc with nothing changed, and a modify or a
            // remove never fails.
            m_changed.reserve(m_slots.size() + 1);
            if (it == m_slots.end()) it = m_slots.emplace(handle, Slot{}).first;
            it->second.present = true;
            ++m_present;
        } else if (!present) {
            return false;
        } else if (op == Op::kRemove) {
            it->second.present = false;
            --m_present;
        }
        it->second.interest = interest;
        if (!it->second.queued) {
            it->second.queued = true;
            m_changed.push_back(handle);
        }
        *waiting = m_waiting;
        return true;
    }

    std::size_t Size() const {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_present;
    }

    // Owner only: applies the queued changes and marks the wait as begun.
    // The records may then be read and their results written by the system
    // until EndWait.
    void BeginWait() {
        std::lock_guard<std::mutex> hold(m_lock);
        // Room for every record first: the loop below then cannot fail half-way.
        m_records.reserve(m_records.size() + m_changed.size());
        m_handles.reserve(m_handles.size() + m_changed.size());
        for (SocketHandle handle : m_changed) {
            auto it = m_slots.find(handle);
            Slot& slot = it->second;
            slot.queued = false;
            if (slot.present && slot.index == kNone) {
                slot.index = m_records.size();
                m_records.push_back(Traits::Make(handle, slot.interest));
                m_handles.push_back(handle);
            } else if (slot.present) {
                Traits::SetInterest(m_records[slot.index], slot.interest);
            } else {
                if (slot.index != kNone) SwapRemove(slot.index);
                m_slots.erase(it);
            }
        }
        m_changed.clear();
        m_waiting = true;
    }

    Record* Records() { return m_records.data(); }
    std::size_t Count() const { return m_records.size(); }

    // Owner only: collects the results of the wait, leaving out sockets
    // removed meanwhile and kinds of readiness no longer asked for.
    void EndWait(std::vector<Poller::Ready>& out) {
        out.clear();
        std::lock_guard<std::mutex> hold(m_lock);
        m_waiting = false;
        for (std::size_t i = 1; i < m_records.size(); ++i) {
            Poller::Ready ready = Traits::Result(m_handles[i], m_records[i]);
            if (!ready.readable && !ready.writable && !ready.error) continue;
            const Slot& slot = m_slots.find(m_handles[i])->second;
            if (!slot.present) continue;
            ready.readable = ready.readable && (slot.interest & Poller::kRead) != 0;
            ready.writable = ready.writable && (slot.interest & Poller::kWrite) != 0;
            if (ready.readable || ready.writable || ready.error) out.push_back(ready);
        }
    }

private:
    static constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

    struct Slot {
        uint32_t interest = 0;
        std::size_t index = kNone; // in m_records; kNone until the owner has added it
        bool present = false;      // false: removed, awaiting the owner
        bool queued = false;       // in m_changed
    };

    void SwapRemove(std::size_t index) {
        std::size_t last = m_records.size() - 1;
        if (index != last) {
            m_records[index] = m_records[last];
            m_handles[index] = m_handles[last];
            m_slots.find(m_handles[index])->second.index = index;
        }
        m_records.pop_back();
        m_handles.pop_back();
    }

    // The records and their handles, index for index; changed by the owner
    // only, and only under m_lock, so that EndWait's look-ups stay valid.
    std::vector<Record> m_records;
    std::vector<SocketHandle> m_handles;

    mutable std::mutex m_lock;
    std::unordered_map<SocketHandle, Slot> m_slots; // guarded by m_lock
    std::vector<SocketHandle> m_changed;            // guarded by m_lock
    std::size_t m_present = 0;                      // guarded by m_lock
    bool m_waiting = false;                         // guarded by m_lock
};

// What every back end keeps: its wake channel and the set, the channel's
// record first. Channel is built from args and gives bool Valid(),
// void Signal() (makes the channel readable) and void Empty() (reads it
// empty); Traits also gives Record WakeRecord(const Channel&).
template <class Traits, class Channel>
class PollState {
public:
    using Table = PollTable<Traits>;

    template <class... Args>
    explicit PollState(Args&&... args) : channel(std::forward<Args>(args)...), table(Traits::WakeRecord(channel)) {}

    bool Change(typename Table::Op op, SocketHandle socket, uint32_t interest) {
        bool waiting = false;
        bool done = table.Change(op, socket, interest, &waiting);
        if (waiting) Wake();
        return done;
    }

    void Wake() {
        if (wakePending.exchange(true, std::memory_order_acq_rel)) return;
        channel.Signal();
    }

    void Drain() {
        channel.Empty();
        // After the read, so that a Wake that still finds the flag set is one
        // the ending Wait answers; an exchange, so that what that Wake's
        // caller did before it is seen by the owner.
        wakePending.exchange(false, std::memory_order_acq_rel);
    }

    Channel channel;
    Table table;

private:
    // Set from a Wake until the owner has drained the channel: the Wakes
    // in between signal nothing.
    std::atomic<bool> wakePending{false};
};

} // namespace detail
} // namespace qds::platform
