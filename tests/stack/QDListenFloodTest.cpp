// A flood that keeps the receive list full while the host is slower than
// it: the instance's other sockets are still read in their turn, and what
// the host sends on a stream still goes out.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "stack/ConnUserClientSupport.h"
#include "stack/StackProbe.h"

namespace qds::stack::test {
namespace {

// Keep-alive period and miss limit of the own registration: a message read
// waits behind a full list, which a slow or loaded run takes longer to
// route (at 200 ms a loaded machine lost the registration). Whether each
// socket is read in its turn is counted in rooms, not time, below.
constexpr uint32_t kKeepAliveMs = kSlowRun ? 1000 : 500;
constexpr uint32_t kMaxMiss = 3;
constexpr int kWatchedKeepAlives = 6;
// The host's time per flood message: longer than the flood's, so that the
// list stays full.
constexpr auto kHostTime = std::chrono::microseconds(50);
constexpr int kFloodDevices = 64;
constexpr auto kMostFlood = std::chrono::seconds(60);
constexpr uint32_t kKeepAliveRequest = 0x34350203;

// Refuses the flood's devices, each after kHostTime of work.
uint32_t SlowRefusal(QD_EventRecord& record) {
    if (record.head.eventClass != QD_EVENT_REGISTER_REQUEST) return 0;
    const auto until = std::chrono::steady_clock::now() + kHostTime;
    while (std::chrono::steady_clock::now() < until) {
    }
    return static_cast<uint32_t>(QD_RESULT_REFUSED);
}

class ListenFlood : public ConnUserClient {
protected:
    void TearDown() override {
        StopFlood();
        ConnUserClient::TearDown();
    }

    // Register requests of a few devices on the listening port, as fast as
    // one thread sends them, until StopFlood.
    void StartFlood() {
        m_flood = std::thread([this] {
            ScriptedPeer flooder;
            std::vector<Bytes> requests;
            for (int i = 0; i < kFloodDevices; ++i)
                requests.push_back(DeviceRegisterRequest("F" + std::to_string(i)));
            const auto end = std::chrono::steady_clock::now() + kMostFlood;
            for (std::size_t i = 0; !m_stopFlood.load() && std::chrono::steady_clock::now() < end; ++i)
                flooder.SendTo(port, requests[i % requests.size()]);
        });
    }

    void StopFlood() {
        m_stopFlood.store(true);
        if (m_flood.joinable()) m_flood.join();
    }

private:
    std::thread m_flood;
    std::atomic<bool> m_stopFlood{false};
};

TEST_F(ListenFlood, TheOwnRegistrationIsStillReadAndStaysRegistered) {
    Start(kUdp, kKeepAliveMs, kMaxMiss, 60000);
    events.Forget(QD_EVENT_REGISTER_REQUEST);
    events.SetAnswer(SlowRefusal);
    ScriptedPeer registrar;
    const uint32_t connId = RegisterWith(registrar, 0x01020304);

    // The registrar answers every keep-alive, from a thread of its own.
    std::atomic<int> answered{0};
    std::atomic<bool> done{false};
    std::thread answering([&] {
        while (!done.load()) {
            const Bytes request = registrar.Receive(100);
            if (request.size() < 32 || WordAt(request, 8) != kKeepAliveRequest) continue;
            registrar.SendTo(registrar.FromPort(), Message(0x35340204, WordAt(request, 20), 0, 200, ""));
            answered.fetch_add(1);
        }
    });
    StartFlood();
    EXPECT_TRUE(Eventually([&] { return !stack.HasRecvRoom(); })) << "the flood never filled the list";
    const int before = answered.load();
    // Each interval, read in their turn behind the flood, the answers keep
    // the registration alive; unread, it is lost after the miss limit and
    // sends no more.
    bool kept = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kKeepAliveMs) * 30;
    while (!kept && std::chrono::steady_clock::now() < deadline &&
           events.Count(QD_EVENT_CONNECTION, QD_CONNECTION_KEEPALIVE_TIMEOUT) == 0) {
        kept = answered.load() - before >= kWatchedKeepAlives;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The flood still keeps the list full, but for the room of the message
    // the receive thread has just taken.
    EXPECT_GE(CQDStackProbe::WaitingMessages(stack), CQDStack::kMaxCompleteMessages - CQDStack::kReadsPerSocketPass);
    StopFlood();
    done.store(true);
    answering.join();
    EXPECT_TRUE(kept) << "keep-alives answered during the flood: " << answered.load() - before;
    EXPECT_EQ(events.Count(QD_EVENT_CONNECTION, QD_CONNECTION_KEEPALIVE_TIMEOUT), 0u);
    EXPECT_EQ(Conn(connId)->m_nStatus.load(), CQDConnUser::kRegistered);
}

class ListenFloodInTurn : public ConnUserClient {
protected:
    void TearDown() override {
        gate.Open();
        ConnUserClient::TearDown();
    }
    Gate gate{std::chrono::seconds(30)};
};

// The list is full of a flood's register requests and more wait on the
// listening port, and the own registration's registrar has sent it a
// message. Each time the host takes one message, the network thread reads
// one socket: the listening socket, whose datagrams never run out here,
// takes the room once, and the own registration's socket the next.
TEST_F(ListenFloodInTurn, TheOwnSocketIsReadWithinTwoRooms) {
    Start(kUdp, 60000, kMaxMiss, 60000);
    events.Forget(QD_EVENT_REGISTER_REQUEST);
    ScriptedPeer registrar;
    RegisterWith(registrar, 0x01020304);
    events.SetAnswer([this](QD_EventRecord& record) -> uint32_t {
        if (record.head.eventClass != QD_EVENT_REGISTER_REQUEST) return 0;
        gate.Enter();
        return static_cast<uint32_t>(QD_RESULT_REFUSED);
    });

    // Paced, so that no datagram is lost before the list is full; then more,
    // which wait in the listening socket's buffer.
    ScriptedPeer flooder;
    const Bytes request = DeviceRegisterRequest("F1");
    std::size_t sent = 0;
    while (stack.HasRecvRoom()) {
        flooder.SendTo(port, request);
        if (++sent % 16 == 0) {
            ASSERT_TRUE(Eventually([&] {
                return !stack.HasRecvRoom() || CQDStackProbe::WaitingMessages(stack) + 1 >= sent;
            })) << "a datagram of the flood was lost";
        }
    }
    ASSERT_TRUE(Eventually([&] { return gate.Entered() == 1; }));
    for (int i = 0; i < 30; ++i)
        flooder.SendTo(port, request);
    constexpr uint32_t kMarked = 777777;
    registrar.SendTo(registrar.FromPort(), Message(0x35340204, kMarked, 0, 200, ""));

    auto marked = [&] {
        for (const auto& [cseq, blocks] : CQDStackProbe::WaitingChains(stack)) {
            if (cseq == kMarked) return true;
        }
        return false;
    };
    int rooms = 0;
    while (!marked() && rooms < 20) {
        const int entered = gate.Entered();
        gate.Pass();
        ++rooms;
        ASSERT_TRUE(Eventually([&] { return gate.Entered() > entered && !stack.HasRecvRoom(); }))
            << "room " << rooms << " was not filled";
    }
    EXPECT_TRUE(marked()) << "the own socket was not read in " << rooms << " rooms";
    EXPECT_LE(rooms, 2);
}

// Requests the host sends a device while the receive thread is held and a
// flood fills the list: more of them in all than a stream may queue, in
// rounds that the device reads whole.
constexpr int kRounds = 4;
constexpr int kPerRound = 1000;
static_assert(kRounds * kPerRound * QDDataBlock::kBlockSize > CQDStack::kMaxStreamSendBytes);

// Sends the device kRounds of kPerRound requests, and reads each round
// whole before the next.
void SendRounds(CQDConnUser& conn, StreamLink& device) {
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        for (int i = 0; i < kPerRound; ++i) {
            uint32_t seq = 0;
            ASSERT_EQ(conn.AlarmIOQuery(&seq), 0u) << i;
        }
        for (int i = 0; i < kPerRound; ++i) {
            const Bytes request = device.Read(2000);
            ASSERT_GE(request.size(), 32u) << "request " << i << " never came";
            EXPECT_EQ(request[10], 4); // the alarm category
            EXPECT_EQ(request[11], 161);
        }
    }
}

TEST_F(ListenFlood, StreamSendsGoOutWhileTheListIsFull) {
    Start(kTcp, 60000, kMaxMiss, 60000);
    // Held for as long as the rounds take on a slow machine, and let go
    // however the test ends.
    Gate gate{std::chrono::seconds(120)};
    OpenOnExit release(gate);
    events.SetAnswer([&gate](QD_EventRecord& record) -> uint32_t {
        if (record.head.eventClass == QD_EVENT_REGISTER_REQUEST &&
            std::string(record.registerRequest.deviceId) == "HOLD") {
            gate.Enter();
        }
        return 0;
    });
    // A small receive buffer: what the host sends soon waits in the send list.
    StreamLink device = ConnectTo(port, 4096);
    RegisterOnStream(device, "A1", 200);
    SeenEvent registered{};
    ASSERT_TRUE(events.Wait(QD_EVENT_REGISTER_RESULT, &registered));
    ScriptedPeer holder(kTcp);
    holder.SendTo(port, DeviceRegisterRequest("HOLD"));
    ASSERT_TRUE(gate.WaitEntered());

    // More keep-alives than the list holds: it fills and stays full.
    StreamLink flooder = ConnectTo(port);
    Bytes flood;
    for (std::size_t i = 0; i <= CQDStack::kMaxCompleteMessages; ++i) {
        const Bytes keepAlive = DeviceKeepAlive(static_cast<uint32_t>(i + 1), 0);
        flood.insert(flood.end(), keepAlive.begin(), keepAlive.end());
    }
    flooder.Send(flood);
    ASSERT_TRUE(Eventually([&] { return !stack.HasRecvRoom(); }));

    CQDConnUser* conn = Conn(registered.connId);
    ASSERT_NE(conn, nullptr);
    SendRounds(*conn, device);
    EXPECT_FALSE(stack.HasRecvRoom());
    gate.Open();
}

} // namespace
} // namespace qds::stack::test
