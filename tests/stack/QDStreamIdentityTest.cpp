// A stream over TCP is one identity from accept to close. The system gives
// a closed socket's number to the next socket it opens, so these peers make
// it do so: a peer that leaves while what it sent still waits, a stream that
// two registrations share, a stream closed with answers queued for it,
// whether its peer left or the instance closed it. No message, close or
// answer of a stream that has gone may reach the next stream given its
// number.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "stack/ConnUserTestSupport.h"
#include "stack/StackProbe.h"

namespace qds::stack::test {
namespace {

using Probe = CQDStackProbe;

class StreamIdentity : public ConnUserStack {
protected:
    // Devices whose id starts with R are refused, and so is every
    // keep-alive; HOLD is held at the gate and then accepted, RHOLD held
    // and then refused; all others are accepted.
    void Start(uint32_t keepAliveMs) {
        ConnUserStack::Start(kTcp, keepAliveMs, 3, 5000);
        events.SetAnswer([this](QD_EventRecord& record) -> uint32_t {
            if (record.head.eventClass == QD_EVENT_KEEPALIVE) return 1;
            if (record.head.eventClass != QD_EVENT_REGISTER_REQUEST) return 0;
            const std::string id(record.registerRequest.deviceId);
            if (id == "HOLD" || id == "RHOLD") gate.Enter();
            return static_cast<uint32_t>(record.registerRequest.deviceId[0] == 'R' ? QD_RESULT_REFUSED : QD_RESULT_OK);
        });
    }

    // The peer registers A1 (or that id) on its stream, accepted; the
    // host's outcome.
    SeenEvent RegisterAccepted(StreamLink& peer, const std::string& deviceId = "A1") {
        RegisterOnStream(peer, deviceId, 200);
        SeenEvent result{};
        EXPECT_TRUE(events.Wait(QD_EVENT_REGISTER_RESULT, &result));
        return result;
    }

    // The socket the instance holds for the peer, once it has accepted it.
    CQDStack::SocketHandle Accepted(const StreamLink& peer) {
        CQDStack::SocketHandle socket = net::kInvalidSocket;
        EXPECT_TRUE(Eventually([&] {
            socket = Probe::SocketOfPeer(stack, peer.LocalPort());
            return socket != net::kInvalidSocket;
        }));
        return socket;
    }

    // close() makes the instance close the stream of this number, and once
    // it has, a newcomer connects: where the system gives numbers in order,
    // the newcomer is given the closed one's (Windows gives its handles
    // otherwise). The newcomer's socket is opened first, so that its own
    // end does not take the number.
    template <class Close>
    StreamLink NewcomerAfter(CQDStack::SocketHandle number, Close close) {
        net::Socket next(net::OpenTcpSocket());
        close();
        EXPECT_TRUE(Eventually([&] { return !Probe::Listed(stack, number); })) << "the stream stayed open";
        StreamLink newcomer = ConnectWith(std::move(next), port);
#if defined(_WIN32)
        (void)Accepted(newcomer);
#else
        EXPECT_EQ(Accepted(newcomer), number) << "the newcomer was not given the closed socket's number";
#endif
        return newcomer;
    }

    // The peer hangs up; its own end is kept, so that it does not take the
    // number either.
    StreamLink NewcomerAfter(StreamLink& peer, CQDStack::SocketHandle number) {
        return NewcomerAfter(number, [&] { peer.HangUp(); });
    }

    Gate gate;
};

// One stream registers A1, then RHOLD, which is refused, and hangs up. A1
// hears that its peer has gone; the newcomer given the stream's number is
// never closed for A1; and however many peers connect after it, the
// instance goes on accepting and answering.
TEST_F(StreamIdentity, AStreamOfTwoRegistrationsThatLeavesEndsBothAndFreezesNothing) {
    Start(100);
    StreamLink shared = ConnectTo(port);
    // RHOLD, in the same write as A1, holds the receive thread, which runs
    // the keep-alive timers, until the stream's end waits behind it: A1 is
    // never found silent before its end is handled, however slowly this
    // thread runs.
    Bytes both = DeviceRegisterRequest("A1");
    const Bytes held = DeviceRegisterRequest("RHOLD", 2);
    both.insert(both.end(), held.begin(), held.end());
    shared.Send(both);
    EXPECT_EQ(WordAt(shared.Read(), 28) >> 16, 200u);
    SeenEvent a1{};
    ASSERT_TRUE(events.Wait(QD_EVENT_REGISTER_RESULT, &a1));
    ASSERT_TRUE(gate.WaitEntered());
    StreamLink newcomer = NewcomerAfter(Accepted(shared), [&] {
        shared.HangUp();
        EXPECT_TRUE(Eventually([&] { return Probe::WaitingMessages(stack) >= 1; }));
        gate.Open();
    });
    SeenEvent lost{};
    ASSERT_TRUE(events.Wait(QD_EVENT_CONNECTION, &lost));
    EXPECT_EQ(lost.connId, a1.connId);
    EXPECT_EQ(lost.record.head.kind, static_cast<uint32_t>(QD_CONNECTION_DISCONNECTED));
    newcomer.Send(DeviceTimeQuery(5));
    EXPECT_EQ(WordAt(newcomer.Read(), 20), 5u) << "the newcomer's stream was closed";

    std::vector<StreamLink> crowd;
    for (int i = 0; i < 300; ++i) {
        crowd.push_back(ConnectTo(port));
        ASSERT_NE(Accepted(crowd.back()), net::kInvalidSocket) << i;
    }
    StreamLink late = ConnectTo(port);
    late.Send(DeviceRegisterRequest("B1"));
    const Bytes answer = late.Read(1000);
    ASSERT_GE(answer.size(), 32u) << "not answered within a second";
    EXPECT_EQ(WordAt(answer, 28) >> 16, 200u);
}

// What a peer sent before it left, handled after a newcomer was given its
// number: its time query is answered to no one and its register request
// makes no registration; the newcomer hears only its own answer.
TEST_F(StreamIdentity, AGonePeersRequestsReachNoNewcomerGivenItsNumber) {
    Start(60000);
    StreamLink holder = ConnectTo(port);
    holder.Send(DeviceRegisterRequest("HOLD"));
    ASSERT_TRUE(gate.WaitEntered());
    const LogSince log;
    StreamLink gone = ConnectTo(port);
    gone.Send(DeviceTimeQuery(77));
    gone.Send(DeviceRegisterRequest("G1", 78));
    ASSERT_TRUE(Eventually([&] { return Probe::WaitingMessages(stack) >= 2; }));
    StreamLink newcomer = NewcomerAfter(gone, Accepted(gone));

    gate.Open();
    EXPECT_EQ(WordAt(holder.Read(), 28) >> 16, 200u);
    newcomer.Send(DeviceTimeQuery(99));
    const Bytes first = newcomer.Read();
    EXPECT_EQ(WordAt(first, 8), kTimeAnswer);
    EXPECT_EQ(WordAt(first, 20), 99u) << "the newcomer received a gone peer's answer";
    EXPECT_EQ(events.Count(QD_EVENT_REGISTER_REQUEST), 1u) << "a gone peer's register request reached the host";
    EXPECT_EQ(log.Count("CQDStack::DispatchDataBlock() : register request of a closed connection dropped. "
                        "ip=127.0.0.1 port=" +
                        std::to_string(gone.LocalPort()) + "."),
              1u);
}

class ClosedStream;

// A way a stream ends with answers queued for it: whether a registered
// device's answers fill the queue first (otherwise the step fills it), the
// step that ends with the stream closed, and the line that tells how, up to
// the peer's port (none where it writes none).
struct StreamEnd {
    const char* name;
    bool registered;
    void (ClosedStream::*close)(StreamLink& victim, uint32_t token, CQDStack::SocketHandle number);
    const char* line;
};

void PrintTo(const StreamEnd& end, std::ostream* out) {
    *out << end.name;
}

class ClosedStream : public StreamIdentity, public ::testing::WithParamInterface<StreamEnd> {
public:
    void HangUp(StreamLink& victim, uint32_t, CQDStack::SocketHandle) { victim.HangUp(); }

    // The host refuses the device's keep-alive: its registration is reset
    // and the stream goes back to the instance, its answers still queued.
    // It is then the oldest stream no registration holds, and goes when the
    // bound's worth of peers have connected after it.
    void Evict(StreamLink& victim, uint32_t token, CQDStack::SocketHandle number) {
        victim.Send(DeviceKeepAlive(401, token));
        ASSERT_TRUE(Eventually([&] { return Probe::Unowned(stack, number); }));
        ASSERT_TRUE(stack.HasQueuedSend(number));
        while (crowd.size() < CQDStack::kMaxUnownedStreams && Probe::Listed(stack, number)) {
            crowd.push_back(ConnectTo(port));
            ASSERT_NE(Accepted(crowd.back()), net::kInvalidSocket) << crowd.size();
        }
        EXPECT_EQ(crowd.size(), CQDStack::kMaxUnownedStreams);
    }

    // The device unregisters and the host agrees: its connection closes,
    // and the stream with it, since no other registration holds it.
    void LetGo(StreamLink& victim, uint32_t token, CQDStack::SocketHandle) {
        victim.Send(Message(0x34350205, 401, token, 0, ""));
    }

    // A peer that holds no registration asks the time and reads none of
    // the answers, until the instance cuts it off.
    void Flood(StreamLink& victim, uint32_t, CQDStack::SocketHandle number) {
        for (uint32_t cseq = 1; cseq <= 60000 && Probe::Listed(stack, number); ++cseq) {
            if (!victim.TrySend(DeviceTimeQuery(cseq))) break;
        }
    }

protected:
    std::vector<StreamLink> crowd;
};

// A stream that ends with answers queued for it takes them with it,
// whichever way it ends: the next peer given its number receives only its
// own.
TEST_P(ClosedStream, BlocksQueuedForAClosedStreamNeverReachTheNextPeerGivenItsNumber) {
    const StreamEnd& end = GetParam();
    Start(60000);
    StreamLink victim = ConnectTo(port, 4096);
    const CQDStack::SocketHandle number = Accepted(victim);
    uint32_t token = 0;
    if (end.registered) {
        token = RegisterOnStream(victim, "A1", 200);
        // More answers than the sockets' buffers on the way hold.
        for (uint32_t cseq = 1; cseq <= 400; ++cseq)
            victim.Send(DeviceTimeQuery(cseq));
        ASSERT_TRUE(Eventually([&] { return stack.HasQueuedSend(number); }));
    }
    // Marked here and read only once the newcomer is in: reading the log
    // takes a descriptor, which could take the closed stream's number.
    const LogSince log;
    StreamLink newcomer = NewcomerAfter(number, [&] { (this->*end.close)(victim, token, number); });
    ASSERT_FALSE(HasFatalFailure());
    if (end.line != nullptr) {
        EXPECT_EQ(log.Count(end.line + std::to_string(victim.LocalPort()) + " "), 1u);
    }
    newcomer.Send(DeviceTimeQuery(5000));
    const Bytes first = newcomer.Read();
    EXPECT_EQ(WordAt(first, 8), kTimeAnswer);
    EXPECT_EQ(WordAt(first, 20), 5000u) << "the newcomer received a closed stream's block, or was cut off for it";
}

const StreamEnd kStreamEnds[] = {
    {"ItsPeerLeaves", true, &ClosedStream::HangUp, nullptr},
    {"EvictedUnowned", true, &ClosedStream::Evict, nullptr},
    {"LetGoByItsLastRegistration", true, &ClosedStream::LetGo,
     "CQDConnUser::OnUnRegisterReq() : command accept. deviceid=A1 ip=127.0.0.1 port="},
    {"CutOffByTheSendBound", false, &ClosedStream::Flood,
     "CQDStack::SendTcpBlock() : peer reads nothing, connection closed. ip=127.0.0.1 port="},
};

INSTANTIATE_TEST_SUITE_P(StreamIdentity, ClosedStream, ::testing::ValuesIn(kStreamEnds),
                         [](const ::testing::TestParamInfo<StreamEnd>& end) { return std::string(end.param.name); });

// The host sends to a registered device whose peer has gone before the
// device's connection hears of it: nothing is sent, the request fails at
// once, and the connection then hears that its peer is gone.
TEST_F(StreamIdentity, ARequestToADeviceWhosePeerHasGoneIsSentToNoOne) {
    Start(60000);
    StreamLink device = ConnectTo(port);
    const SeenEvent a1 = RegisterAccepted(device);
    StreamLink holder = ConnectTo(port);
    holder.Send(DeviceRegisterRequest("HOLD"));
    ASSERT_TRUE(gate.WaitEntered());
    device.HangUp();
    ASSERT_TRUE(Eventually([&] { return Probe::WaitingMessages(stack) >= 1; })); // its close, behind HOLD

    const LogSince log;
    QD_MgsDeviceControlReq request{};
    uint32_t seq = 0;
    EXPECT_EQ(Conn(a1.connId)->SH_DeviceControl(&seq, &request), QD_ERR_SOCKET);
    EXPECT_EQ(Conn(a1.connId)->PendingCount(), 0u);
    // Dropped as a send on a closed connection (whose line shares its
    // statement with every such send, so it may be counted away here),
    // never tried on the socket.
    EXPECT_EQ(log.Count("CQDConnUser::SendData_One() : socket send failed."), 0u);
    gate.Open();
    SeenEvent lost{};
    ASSERT_TRUE(events.Wait(QD_EVENT_CONNECTION, &lost, static_cast<uint32_t>(QD_CONNECTION_DISCONNECTED)));
    EXPECT_EQ(lost.connId, a1.connId);
}

// Releasing the instance closes every stream it accepted, registered,
// refused or silent: each peer sees the end. Each registration on a stream
// hears that it is gone, the last connection listed as well as the first;
// the refused device's connection, which holds no stream, hears nothing.
TEST_F(StreamIdentity, ReleasingTheInstanceClosesEveryStreamItAccepted) {
    Start(60000);
    StreamLink registered = ConnectTo(port);
    const SeenEvent a1 = RegisterAccepted(registered);
    StreamLink refused = ConnectTo(port);
    RegisterOnStream(refused, "R1", 801);
    StreamLink silent = ConnectTo(port);
    Accepted(silent);
    StreamLink last = ConnectTo(port);
    const SeenEvent a2 = RegisterAccepted(last, "A2");
    stack.UnInitStack();
    EXPECT_TRUE(registered.ReadsToEnd());
    EXPECT_TRUE(refused.ReadsToEnd());
    EXPECT_TRUE(silent.ReadsToEnd());
    EXPECT_TRUE(last.ReadsToEnd());
    std::vector<uint32_t> told;
    for (SeenEvent gone{}; events.Count(QD_EVENT_CONNECTION) != 0;) {
        ASSERT_TRUE(events.Wait(QD_EVENT_CONNECTION, &gone));
        EXPECT_EQ(gone.record.head.kind, static_cast<uint32_t>(QD_CONNECTION_DISCONNECTED));
        told.push_back(gone.connId);
    }
    EXPECT_EQ(told, (std::vector<uint32_t>{a1.connId, a2.connId}));
}

} // namespace
} // namespace qds::stack::test
