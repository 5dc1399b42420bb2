#include "platform/QDPoller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <set>
#include <thread>
#include <vector>

namespace {

namespace net = qds::platform;
using net::Poller;
using net::SockAddr;
using net::Socket;
using net::SocketHandle;
using Clock = std::chrono::steady_clock;

// Long enough never to end a Wait in a passing test; a Wait that lasts this
// long has missed what should have ended it.
constexpr int kLongWaitMs = 10000;

SockAddr Loopback(uint16_t port) {
    SockAddr address{};
    EXPECT_TRUE(net::MakeSockAddr("127.0.0.1", port, &address));
    return address;
}

// A datagram socket on a loopback port of its own, or an invalid one when
// the system has no more sockets to give.
Socket OpenBound() {
    Socket socket(net::OpenUdpSocket());
    if (socket.Valid() && !net::Bind(socket.Get(), Loopback(0))) socket.Reset();
    return socket;
}

// Sends one datagram to each socket, from a socket of its own.
void SendEach(const std::vector<Socket>& sockets) {
    Socket sender = OpenBound();
    ASSERT_TRUE(sender.Valid());
    for (const Socket& socket : sockets) {
        SockAddr to{};
        ASSERT_TRUE(net::LocalAddress(socket.Get(), &to));
        ASSERT_EQ(net::SendTo(sender.Get(), "x", 1, to), 1);
    }
}

// Waits until every socket in wanted has been reported readable, within
// 20 s; true when all were.
bool SeeReadable(Poller& poller, std::set<SocketHandle> wanted) {
    auto deadline = Clock::now() + std::chrono::seconds(20);
    std::vector<Poller::Ready> ready;
    while (!wanted.empty() && Clock::now() < deadline) {
        if (poller.Wait(1000, ready) < 0) return false;
        for (const Poller::Ready& r : ready) {
            if (r.readable) wanted.erase(r.handle);
        }
    }
    return wanted.empty();
}

struct Report {
    SocketHandle handle;
    bool readable;
    bool writable;
    bool operator==(const Report&) const = default;
};

// What one Wait that returns at once reports, in the order of the handles.
std::vector<Report> WaitNow(Poller& poller) {
    std::vector<Poller::Ready> ready;
    EXPECT_GE(poller.Wait(0, ready), 0);
    std::vector<Report> reports;
    for (const Poller::Ready& r : ready)
        reports.push_back({r.handle, r.readable, r.writable});
    std::sort(reports.begin(), reports.end(), [](const Report& a, const Report& b) { return a.handle < b.handle; });
    return reports;
}

class QDPoller : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(net::StartSockets(), 0);
        poller = std::make_unique<Poller>();
        ASSERT_TRUE(poller->Valid());
    }
    void TearDown() override {
        poller.reset();
        net::StopSockets();
    }

    std::unique_ptr<Poller> poller;
};

TEST_F(QDPoller, ReportsWhatIsAskedForOfTheSocketsInTheSet) {
    // Ten sockets, each with a datagram waiting: always readable, and
    // writable as datagram sockets are.
    std::vector<Socket> sockets;
    for (int i = 0; i < 10; ++i)
        sockets.push_back(OpenBound());
    ASSERT_NO_FATAL_FAILURE(SendEach(sockets));
    std::set<SocketHandle> all;
    for (const Socket& socket : sockets) {
        ASSERT_TRUE(poller->Add(socket.Get(), Poller::kRead));
        all.insert(socket.Get());
    }
    ASSERT_TRUE(SeeReadable(*poller, all));

    EXPECT_FALSE(poller->Add(sockets[0].Get(), Poller::kRead)); // in the set already
    EXPECT_FALSE(poller->Add(net::kInvalidSocket, Poller::kRead));
    // Removing from the middle moves other sockets' records: each must keep
    // its own interest.
    for (std::size_t i = 1; i < sockets.size(); i += 2)
        EXPECT_TRUE(poller->Remove(sockets[i].Get()));
    EXPECT_FALSE(poller->Remove(sockets[1].Get()));
    EXPECT_FALSE(poller->Modify(sockets[1].Get(), Poller::kRead));
    EXPECT_TRUE(poller->Modify(sockets[0].Get(), Poller::kRead | Poller::kWrite));
    EXPECT_TRUE(poller->Modify(sockets[2].Get(), 0));
    EXPECT_TRUE(poller->Modify(sockets[4].Get(), Poller::kWrite));
    EXPECT_TRUE(poller->Add(sockets[3].Get(), Poller::kRead));
    EXPECT_EQ(poller->Size(), 6u);

    std::vector<Report> expected = {
        {sockets[0].Get(), true, true},  {sockets[3].Get(), true, false}, {sockets[4].Get(), false, true},
        {sockets[6].Get(), true, false}, {sockets[8].Get(), true, false},
    };
    std::sort(expected.begin(), expected.end(), [](const Report& a, const Report& b) { return a.handle < b.handle; });
    EXPECT_EQ(WaitNow(*poller), expected);

    // Removed and added again in one go, between two Waits.
    EXPECT_TRUE(poller->Remove(sockets[6].Get()));
    EXPECT_TRUE(poller->Add(sockets[6].Get(), Poller::kWrite));
    EXPECT_TRUE(poller->Remove(sockets[8].Get()));
    for (Report& report : expected) {
        if (report.handle == sockets[6].Get()) report = {sockets[6].Get(), false, true};
    }
    std::erase_if(expected, [&](const Report& r) { return r.handle == sockets[8].Get(); });
    EXPECT_EQ(WaitNow(*poller), expected);
}

TEST_F(QDPoller, AWakeFromAnotherThreadEndsALongWait) {
    std::vector<Poller::Ready> ready;
    auto start = Clock::now();
    std::thread waker([&] { poller->Wake(); });
    EXPECT_EQ(poller->Wait(kLongWaitMs, ready), 0);
    waker.join();
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(kLongWaitMs));
}

TEST_F(QDPoller, WakesComingFastAreNeverLost) {
    // Whatever the interleaving, the last Wake ends a Wait that sees the
    // work it announces: were it lost, a Wait would last its whole time.
    constexpr int kWakes = 20000;
    std::atomic<int> announced{0};
    std::thread waker([&] {
        for (int i = 0; i < kWakes; ++i) {
            announced.fetch_add(1);
            poller->Wake();
        }
    });
    std::vector<Poller::Ready> ready;
    int waits = 0;
    bool timedOut = false;
    while (announced.load() < kWakes) {
        auto start = Clock::now();
        EXPECT_EQ(poller->Wait(kLongWaitMs, ready), 0);
        ++waits;
        if (Clock::now() - start >= std::chrono::milliseconds(kLongWaitMs)) timedOut = true;
        if (timedOut) break;
    }
    waker.join();
    EXPECT_FALSE(timedOut) << "after " << waits << " waits";
}

TEST_F(QDPoller, AChangeFromAnotherThreadTakesEffectDuringAWait) {
    // The other thread changes the set, then sends the socket a datagram.
    // After a removal it sends one to a sentinel too, which is in the set
    // throughout, so that the Wait ends whether the removed socket is seen
    // or not.
    struct Case {
        const char* name;
        uint32_t before; // the socket's interest before the change, or kNotInSet
        std::function<bool(Poller&, SocketHandle)> change;
        bool seen; // the socket is then reported readable
    };
    constexpr uint32_t kNotInSet = ~0u;
    const Case cases[] = {
        {"add", kNotInSet, [](Poller& p, SocketHandle s) { return p.Add(s, Poller::kRead); }, true},
        {"modify", 0, [](Poller& p, SocketHandle s) { return p.Modify(s, Poller::kRead); }, true},
        {"remove", Poller::kRead, [](Poller& p, SocketHandle s) { return p.Remove(s); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Socket> socket;
        socket.push_back(OpenBound());
        std::vector<Socket> sentinel;
        sentinel.push_back(OpenBound());
        const SocketHandle handle = socket[0].Get();
        if (c.before != kNotInSet) {
            ASSERT_TRUE(poller->Add(handle, c.before));
        }
        ASSERT_TRUE(poller->Add(sentinel[0].Get(), Poller::kRead));

        std::atomic<bool> changed{false};
        std::thread other([&] {
            changed.store(c.change(*poller, handle));
            SendEach(socket);
            if (!c.seen) SendEach(sentinel);
        });
        // Were the change to wait for the Wait in progress to end, the
        // socket's datagram would go unseen, or be seen after its removal.
        std::vector<Poller::Ready> ready;
        bool seen = false;
        bool sentinelSeen = false;
        auto start = Clock::now();
        while (!(c.seen ? seen : sentinelSeen) && Clock::now() - start < std::chrono::milliseconds(kLongWaitMs)) {
            ASSERT_GE(poller->Wait(kLongWaitMs, ready), 0);
            for (const Poller::Ready& r : ready) {
                seen = seen || (r.handle == handle && r.readable);
                sentinelSeen = sentinelSeen || (r.handle == sentinel[0].Get() && r.readable);
            }
        }
        other.join();
        EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(kLongWaitMs));
        EXPECT_TRUE(changed.load());
        EXPECT_EQ(seen, c.seen);
        poller->Remove(handle);
        poller->Remove(sentinel[0].Get());
    }
}

TEST_F(QDPoller, WaitsOnThousandsOfSockets) {
    // 2000 where the system gives that many sockets to a process; a limit
    // on descriptors may allow fewer, but never fewer than 300.
    constexpr std::size_t kWanted = 2000;
    std::vector<Socket> sockets;
    while (sockets.size() < kWanted) {
        Socket socket = OpenBound();
        if (!socket.Valid()) {
            // The limit is reached: one descriptor goes back for the sender.
            if (!sockets.empty()) sockets.pop_back();
            break;
        }
        sockets.push_back(std::move(socket));
    }
    ASSERT_GE(sockets.size(), 300u);
    if (sockets.size() < kWanted) std::printf("waiting on %zu sockets only\n", sockets.size());
    std::set<SocketHandle> all;
    for (const Socket& socket : sockets) {
        ASSERT_TRUE(poller->Add(socket.Get(), Poller::kRead));
        all.insert(socket.Get());
    }
    ASSERT_EQ(poller->Size(), sockets.size());
    ASSERT_NO_FATAL_FAILURE(SendEach(sockets));
    EXPECT_TRUE(SeeReadable(*poller, all));
}

} // namespace
