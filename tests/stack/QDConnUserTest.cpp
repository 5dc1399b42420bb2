// This instance registering to a scripted registrar: the request on the
// wire, the answers and their outcomes, keep-alive, loss and return, and
// unregistration, over datagrams and over a stream.
#include <cstring>
#include <functional>
#include <string>
#include <tuple>

#include "stack/ConnUserClientSupport.h"
#include "stack/StackProbe.h"

namespace qds::stack::test {
namespace {

TEST_F(ConnUserClient, RegistersStaysAliveIsLostAndComesBackUnderItsId) {
    Start(kUdp, 200, 2, 5000);
    ScriptedPeer registrar;
    uint32_t connId = 0;
    BeginRegister(registrar.Port(), &connId);
    Bytes request = registrar.Receive();
    const uint32_t cseq = WordAt(request, 20);
    EXPECT_EQ(request, RegisterRequest(cseq, "secret", 200));
    const uint16_t client = registrar.FromPort();
    registrar.SendTo(client,
                     RegisterAnswer(cseq, 0x01020304, 200, "<ip-address>10.1.2.3</ip-address><port>4000</port>"));
    EXPECT_EQ(NextResult(connId), QD_RESULT_OK);
    QD_RegisterIP seen{};
    ASSERT_EQ(stack.GetRegisterIP(connId, &seen), 0u);
    EXPECT_STREQ(seen.address, "10.1.2.3");
    EXPECT_EQ(seen.port, 4000);

    // Each keep-alive carries the registrar's token; an answered one
    // starts the count of misses again.
    Bytes keepAlive = registrar.Receive();
    EXPECT_EQ(keepAlive, Message(0x34350203, WordAt(keepAlive, 20), 0x01020304, 0, ""));
    registrar.SendTo(client, Message(0x35340204, WordAt(keepAlive, 20), 0, 200, ""));

    events.SetAnswer([](QD_EventRecord& e) { return e.head.eventClass == QD_EVENT_CONNECTION ? QD_ANSWER_RETRY : 0u; });
    int unanswered = 0;
    Bytes next = registrar.Receive();
    while (WordAt(next, 8) == 0x34350203) {
        ++unanswered;
        next = registrar.Receive();
    }
    EXPECT_EQ(unanswered, 2);
    SeenEvent lost{};
    ASSERT_TRUE(events.Wait(QD_EVENT_CONNECTION, &lost, static_cast<uint32_t>(QD_CONNECTION_KEEPALIVE_TIMEOUT)));
    EXPECT_EQ(lost.connId, connId);

    // The host asked for a retry: a fresh request from a fresh socket.
    const uint32_t again = WordAt(next, 20);
    EXPECT_NE(again, cseq);
    EXPECT_EQ(next, RegisterRequest(again, "secret", 200));
    registrar.SendTo(registrar.FromPort(), RegisterAnswer(again, 0x0A0B0C0D, 200));
    EXPECT_EQ(NextResult(connId), QD_RESULT_OK);
    keepAlive = registrar.Receive();
    EXPECT_EQ(WordAt(keepAlive, 24), 0x0A0B0C0Du);
}

TEST_F(ConnUserClient, AnswersChallengesWithTheDigestOfWhatItSentLast) {
    Start(kUdp, 5000, 3, 5000);
    ScriptedPeer registrar;
    uint32_t connId = 0;
    BeginRegister(registrar.Port(), &connId);
    Bytes request = registrar.Receive();
    registrar.SendTo(registrar.FromPort(), RegisterAnswer(WordAt(request, 20), 0, 808, "<seed>abc</seed>"));
    SeenEvent challenge{};
    ASSERT_TRUE(events.Wait(QD_EVENT_REGISTER_RESULT, &challenge));
    EXPECT_EQ(challenge.record.registerResult.result, QD_RESULT_CHALLENGE);
    EXPECT_STREQ(challenge.record.registerResult.challenge, "abc");
    EXPECT_STREQ(challenge.record.registerResult.password, "secret");

    // MD5 of "secret" and "abc", each zero-padded to 16 bytes.
    Bytes answer = registrar.Receive();
    const uint32_t cseq = WordAt(answer, 20);
    EXPECT_NE(cseq, WordAt(request, 20));
    EXPECT_EQ(answer, RegisterRequest(cseq, "E5FC6FE812F610384C424293AF26A2AD", 5000));

    // A second challenge is answered from the first digest.
    registrar.SendTo(registrar.FromPort(), RegisterAnswer(cseq, 0, 808, "<seed>xyz</seed>"));
    ASSERT_TRUE(events.Wait(QD_EVENT_REGISTER_RESULT, &challenge));
    EXPECT_STREQ(challenge.record.registerResult.password, "E5FC6FE812F610384C424293AF26A2AD");
    answer = registrar.Receive();
    EXPECT_EQ(answer, RegisterRequest(WordAt(answer, 20), "123B7F9960BAD608CD0A9B8879CE867A", 5000));
    registrar.SendTo(registrar.FromPort(), RegisterAnswer(WordAt(answer, 20), 9, 200));
    EXPECT_EQ(NextResult(connId), QD_RESULT_OK);
}

TEST_F(ConnUserClient, RefusalsReachTheHostAndEndTheAttempt) {
    Start(kUdp, 5000, 3, 1000);
    ScriptedPeer registrar;
    const struct {
        uint16_t status;
        int32_t result;
    } cases[] = {{801, QD_RESULT_REFUSED},
                 {802, QD_RESULT_STATUS_802},
                 {806, QD_RESULT_STATUS_806},
                 {809, QD_RESULT_STATUS_809},
                 {600, QD_RESULT_REFUSED}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        uint32_t connId = 0;
        const std::size_t mark = CurrentLogText().size();
        BeginRegister(registrar.Port(), &connId);
        // The first attempt makes the connection, the others find it idle.
        if (&c == cases) {
            EXPECT_TRUE(LogHasInOrder("Info", {"Create new CQDConnUser,per ip:127.0.0.1,PeerDeviceId:S1."}, mark));
        } else {
            EXPECT_TRUE(LogHasInOrder("Info",
                                      {"CQDStack::Register() : connection exist.per ip:127.0.0.1",
                                       "CQDStack::Register() : goto Register to per ip:127.0.0.1."},
                                      mark));
        }
        Bytes request = registrar.Receive();
        registrar.SendTo(registrar.FromPort(), RegisterAnswer(WordAt(request, 20), 0, c.status));
        EXPECT_EQ(NextResult(connId), c.result);
        // The host did not ask for more: idle, its socket closed.
        EXPECT_TRUE(Eventually([&] {
            return IsIdle(connId) && Conn(connId)->m_sock.load() == net::kInvalidSocket && !Conn(connId)->bIsClient;
        }));
    }

    // Asked to retry, it comes back by itself after one request time-out
    // and refuses the host's own attempt meanwhile.
    uint32_t connId = 0;
    ASSERT_NO_FATAL_FAILURE(RefusedWithARetry(registrar, &connId));
    uint32_t refused = 0;
    const std::size_t mark = CurrentLogText().size();
    EXPECT_EQ(stack.Register(&refused, &info), QD_ERR_CONNECTING);
    EXPECT_EQ(refused, connId);
    EXPECT_TRUE(LogHasInOrder("Error", {"CQDStack::Register() : connecting auto internal."}, mark));
    Bytes retry = registrar.Receive();
    EXPECT_EQ(retry, RegisterRequest(WordAt(retry, 20), "secret", 5000));
    registrar.SendTo(registrar.FromPort(), RegisterAnswer(WordAt(retry, 20), 5, 200));
    EXPECT_EQ(NextResult(connId), QD_RESULT_OK);
    EXPECT_TRUE(Eventually([&] { return !Conn(connId)->m_bAutoReg.load(); }));
}

// A connection waiting to register again after a refusal is reset by the
// host's unregister, and the wait ends with it.
TEST_F(ConnUserClient, UnregisterWhileWaitingToRetryEndsTheRetries) {
    Start(kUdp, 5000, 3, 500);
    ScriptedPeer registrar;
    uint32_t connId = 0;
    ASSERT_NO_FATAL_FAILURE(RefusedWithARetry(registrar, &connId));
    EXPECT_EQ(stack.UnRegister(connId), QD_ERR_STATUS);
    EXPECT_FALSE(Conn(connId)->m_bAutoReg.load());
    // Four times the wait before a retry: none came.
    EXPECT_TRUE(registrar.Receive(2000).empty());
    EXPECT_EQ(events.Count(), 0u);
}

TEST_F(ConnUserClient, UnansweredRequestTimesOutAndALateAnswerIsIgnored) {
    Start(kUdp, 5000, 3, 300);
    ScriptedPeer registrar;
    events.SetAnswer(
        [](QD_EventRecord& e) { return e.registerResult.result == QD_RESULT_TIMEOUT ? QD_ANSWER_RETRY : 0u; });
    uint32_t connId = 0;
    BeginRegister(registrar.Port(), &connId);
    const uint32_t first = WordAt(registrar.Receive(), 20);
    // The host's second attempt meanwhile is refused.
    uint32_t refused = 0;
    const std::size_t mark = CurrentLogText().size();
    EXPECT_EQ(stack.Register(&refused, &info), QD_ERR_CONNECTING);
    EXPECT_EQ(refused, connId);
    EXPECT_TRUE(LogHasInOrder("Error", {"CQDStack::Register() : connecting now."}, mark));
    EXPECT_EQ(NextResult(connId), QD_RESULT_TIMEOUT);

    Bytes retry = registrar.Receive();
    const uint32_t second = WordAt(retry, 20);
    EXPECT_EQ(retry, RegisterRequest(second, "secret", 5000));
    registrar.SendTo(registrar.FromPort(), RegisterAnswer(first, 111, 200));
    registrar.SendTo(registrar.FromPort(), RegisterAnswer(second, 222, 200));
    EXPECT_EQ(NextResult(connId), QD_RESULT_OK);
    EXPECT_EQ(Conn(connId)->m_nSessionToken.load(), 222u);
    EXPECT_EQ(events.Count(), 0u);
}

TEST_F(ConnUserClient, UnregistersWhenTheRegistrarAgrees) {
    Start(kUdp, 5000, 3, 5000);
    ScriptedPeer registrar;
    const uint32_t connId = RegisterWith(registrar, 0x55);
    const auto unregisterRequest = [](uint32_t cseq) {
        return Message(0x34350205, cseq, 0x55, 0,
                       std::string(kXml) +
                           "<qd_msg><header><method>Register</method><action>qdo to qds unregister request</action>"
                           "<cseq>" +
                           std::to_string(cseq) + "</cseq></header></qd_msg>");
    };

    ASSERT_EQ(stack.UnRegister(connId), 0u);
    Bytes request = registrar.Receive();
    const uint32_t cseq = WordAt(request, 20);
    EXPECT_EQ(request, unregisterRequest(cseq));
    // A registrar's answer counts whatever token it carries.
    registrar.SendTo(registrar.FromPort(), Message(0x35340206, cseq, 0, 801, ""));
    SeenEvent outcome{};
    ASSERT_TRUE(events.Wait(QD_EVENT_UNREGISTER, &outcome, QD_UNREGISTER_RESULT));
    EXPECT_EQ(outcome.seq, cseq);
    EXPECT_EQ(outcome.record.unregister.result, QD_RESULT_REFUSED);
    EXPECT_EQ(Conn(connId)->m_nStatus.load(), CQDConnUser::kRegistered);

    ASSERT_EQ(stack.UnRegister(connId), 0u);
    request = registrar.Receive();
    EXPECT_EQ(request, unregisterRequest(WordAt(request, 20)));
    registrar.SendTo(registrar.FromPort(), Message(0x35340206, WordAt(request, 20), 0x55, 200, ""));
    ASSERT_TRUE(events.Wait(QD_EVENT_UNREGISTER, &outcome, QD_UNREGISTER_RESULT));
    EXPECT_EQ(outcome.connId, connId);
    EXPECT_EQ(outcome.seq, WordAt(request, 20));
    EXPECT_EQ(outcome.record.unregister.result, QD_RESULT_OK);
    EXPECT_TRUE(IsIdle(connId));
    EXPECT_EQ(Conn(connId)->m_sock.load(), net::kInvalidSocket);
    EXPECT_EQ(Conn(connId)->m_bUnRegistering.load(), 0u);
}

// What the registrar sends out of turn is logged and changes nothing: the
// keep-alive and unregister messages while the registration is still under
// way, and once registered its register answer a second time, an unregister
// answer that answers no unregister and a keep-alive answer that refuses.
TEST_F(ConnUserClient, RegisterMessagesOutOfTurnChangeNothing) {
    Start(kUdp, 60000, 3, 5000);
    ScriptedPeer registrar;
    uint32_t connId = 0;
    BeginRegister(registrar.Port(), &connId);
    const uint32_t cseq = WordAt(registrar.Receive(), 20);
    const uint16_t client = registrar.FromPort();
    const std::string identity = " deviceid=S1 ip=127.0.0.1 port=" + std::to_string(registrar.Port()) + " mac=.";
    const auto expectLine = [&](const Bytes& message, const std::string& line) {
        SCOPED_TRACE(line);
        const std::size_t mark = CurrentLogText().size();
        registrar.SendTo(client, message);
        EXPECT_TRUE(Eventually([&] { return LogHasInOrder("Error", {line + identity}, mark); }))
            << LogHasInOrder("Error", {line + identity}, mark).message();
    };
    const struct {
        Bytes message;
        const char* line;
    } registering[] = {
        {Message(0x35340203, 70, 0, 0, ""), "CQDConnUser::OnKeepAliveReq() : invalid status."},
        {Message(0x35340204, 71, 0, 200, ""), "CQDConnUser::OnKeepAliveRsp() : invalid status."},
        {Message(0x35340204, 72, 0, 801, ""), "CQDConnUser::OnKeepAliveRsp() : command refused."},
        {Message(0x35340205, 73, 0, 0, ""), "CQDConnUser::OnUnRegisterReq() : invalid status."},
        {Message(0x35340206, 74, 0, 200, ""), "CQDConnUser::OnUnRegisterRsp() : invalid status."},
    };
    for (const auto& row : registering)
        expectLine(row.message, row.line);
    EXPECT_EQ(Conn(connId)->m_nStatus.load(), CQDConnUser::kRegistering);
    registrar.SendTo(client, RegisterAnswer(cseq, 0x55, 200));
    EXPECT_EQ(NextResult(connId), QD_RESULT_OK);

    // The answer again, as a network may deliver it twice.
    CQDConnUser* conn = Conn(connId);
    expectLine(RegisterAnswer(cseq, 0x66, 200), "CQDConnUser::OnRegisterRsp() : invalid status.");
    EXPECT_EQ(conn->m_nSessionToken.load(), 0x55u);

    // A refusing keep-alive answer leaves the misses counted; an accepting
    // one clears them.
    conn->SetKeepAliveCount(2);
    expectLine(Message(0x35340204, 75, 0, 801, ""), "CQDConnUser::OnKeepAliveRsp() : command refused.");
    EXPECT_EQ(conn->KeepAliveCount(), 2u);
    registrar.SendTo(client, Message(0x35340204, 76, 0, 200, ""));
    EXPECT_TRUE(Eventually([&] { return conn->KeepAliveCount() == 0; }));

    // An unregister answer to no request, or to a request of another kind,
    // which still waits.
    expectLine(Message(0x35340206, 77, 0x55, 200, ""),
               "CQDConnUser::OnUnRegisterRsp() : not find transid. rsp transid=77");
    uint32_t seq = 0;
    const QD_EventAgent agent{};
    ASSERT_EQ(conn->NotifyQDC(&seq, 1, &agent), 0u);
    ASSERT_EQ(WordAt(registrar.Receive(), 20), seq);
    expectLine(Message(0x35340206, seq, 0x55, 200, ""),
               "CQDConnUser::OnUnRegisterRsp() : invalid command type. type=13");
    EXPECT_EQ(conn->PendingCount(), 1u);

    EXPECT_EQ(conn->m_nStatus.load(), CQDConnUser::kRegistered);
    EXPECT_EQ(conn->m_bUnRegistering.load(), 0u);
    EXPECT_TRUE(registrar.Receive(100).empty()); // nothing was answered
    EXPECT_EQ(events.Count(), 0u);
}

// ---- A device under the registrar's id -----------------------------------------------------

// How the instance's own registration stands when the peer comes.
enum class OwnState {
    kRetrying,        // never answered, trying again at its pace
    kRegistered,      // answered 200
    kLostKeepAlives,  // registered, reset by missed keep-alives (-5), registered again
    kDisconnected,    // over a stream: registered, reset by the registrar leaving (-3), registered again
    kRegisteredAgain, // registered, unregistered, and registered anew by the host
};

// A peer's register request under the registrar's device id asks to
// register a device here, as any other device's does: the host hears of it
// under a connection of its own, and the instance's own registration goes
// on, retrying at its pace or registered, over either transport, however
// often that registration was reset before.
class ConnUserOwnRegistration : public ConnUserClient,
                                public ::testing::WithParamInterface<std::tuple<uint32_t, OwnState>> {
protected:
    // Registers the instance to the registrar and answers 200.
    void Registers(Registrar& registrar, uint32_t connId, bool freshStream) {
        const Bytes request = registrar.NextOf(0x34350201u, freshStream);
        registrar.Answer(RegisterAnswer(WordAt(request, 20), 77, 200));
        ASSERT_EQ(NextResult(connId), QD_RESULT_OK);
    }
};

TEST_P(ConnUserOwnRegistration, APeerUnderTheRegistrarsIdLeavesTheOwnRegistrationAsItWas) {
    const auto [mode, state] = GetParam();
    // Keep-alives are answered before and after the peer comes, not while:
    // the misses allowed span that on a loaded machine.
    Start(mode, 500, 4, 200);
    // Whatever ends an attempt or a registration, the host asks for another.
    events.SetAnswer([](QD_EventRecord& e) -> uint32_t {
        const bool timedOut =
            e.head.eventClass == QD_EVENT_REGISTER_RESULT && e.registerResult.result == QD_RESULT_TIMEOUT;
        return timedOut || e.head.eventClass == QD_EVENT_CONNECTION ? QD_ANSWER_RETRY : 0u;
    });
    Registrar registrar(mode);
    uint32_t connId = 0;
    BeginRegister(registrar.Port(), &connId);
    CQDConnUser* own = Conn(connId);
    const bool registered = state != OwnState::kRetrying;
    if (registered) {
        Registers(registrar, connId, true);
    } else {
        ASSERT_EQ(WordAt(registrar.Next(true), 8), 0x34350201u);
        ASSERT_EQ(WordAt(registrar.Next(true), 8), 0x34350201u) << "no retry";
    }
    SeenEvent lost{};
    switch (state) {
        case OwnState::kLostKeepAlives:
            // The registrar answers no keep-alive until the instance gives up.
            ASSERT_TRUE(
                events.Wait(QD_EVENT_CONNECTION, &lost, static_cast<uint32_t>(QD_CONNECTION_KEEPALIVE_TIMEOUT)));
            Registers(registrar, connId, true);
            break;
        case OwnState::kDisconnected:
            registrar.Close();
            ASSERT_TRUE(events.Wait(QD_EVENT_CONNECTION, &lost, static_cast<uint32_t>(QD_CONNECTION_DISCONNECTED)));
            Registers(registrar, connId, true);
            break;
        case OwnState::kRegisteredAgain: {
            ASSERT_EQ(stack.UnRegister(connId), 0u);
            const Bytes request = registrar.NextOf(0x34350205u, false);
            registrar.Answer(Message(0x35340206, WordAt(request, 20), 0, 200, ""));
            SeenEvent outcome{};
            ASSERT_TRUE(events.Wait(QD_EVENT_UNREGISTER, &outcome, QD_UNREGISTER_RESULT));
            ASSERT_TRUE(IsIdle(connId));
            BeginRegister(registrar.Port(), &connId);
            EXPECT_EQ(Conn(connId), own) << "a registration to the same registrar is made anew";
            Registers(registrar, connId, true);
            break;
        }
        default:
            break;
    }
    if (HasFatalFailure()) return;

    ScriptedPeer impostor(mode);
    impostor.SendTo(port, DeviceRegisterRequest("S1"));
    SeenEvent asked{};
    ASSERT_TRUE(events.Wait(QD_EVENT_REGISTER_REQUEST, &asked));
    EXPECT_NE(asked.connId, connId);
    EXPECT_NE(Conn(asked.connId), own);
    EXPECT_EQ(WordAt(impostor.Receive(), 28) >> 16, 200u);

    for (int i = 1; i <= 3; ++i) {
        SCOPED_TRACE(i);
        if (!registered) {
            const Bytes request = registrar.Next(true);
            ASSERT_EQ(WordAt(request, 8), 0x34350201u) << "the retries stopped";
            EXPECT_EQ(request, RegisterRequest(WordAt(request, 20), "secret", 500));
            continue;
        }
        const Bytes keepAlive = registrar.Next(false);
        ASSERT_EQ(keepAlive, Message(0x34350203, WordAt(keepAlive, 20), 77, 0, ""));
        registrar.Answer(Message(0x35340204, WordAt(keepAlive, 20), 0, 200, ""));
    }
    if (registered) {
        EXPECT_EQ(Conn(connId)->m_nStatus.load(), CQDConnUser::kRegistered);
        EXPECT_EQ(events.Count(QD_EVENT_CONNECTION), 0u);
    }
}

const std::tuple<uint32_t, OwnState> kOwnStates[] = {
    {CQDGeneral::kTransportUdp, OwnState::kRetrying},        {CQDGeneral::kTransportUdp, OwnState::kRegistered},
    {CQDGeneral::kTransportUdp, OwnState::kLostKeepAlives},  {CQDGeneral::kTransportUdp, OwnState::kRegisteredAgain},
    {CQDGeneral::kTransportTcp, OwnState::kRetrying},        {CQDGeneral::kTransportTcp, OwnState::kRegistered},
    {CQDGeneral::kTransportTcp, OwnState::kLostKeepAlives},  {CQDGeneral::kTransportTcp, OwnState::kDisconnected},
    {CQDGeneral::kTransportTcp, OwnState::kRegisteredAgain},
};

std::string OwnStateName(const ::testing::TestParamInfo<std::tuple<uint32_t, OwnState>>& param) {
    static const char* const kNames[] = {"Retrying", "Registered", "LostKeepAlives", "Disconnected", "RegisteredAgain"};
    return std::string(std::get<0>(param.param) == CQDGeneral::kTransportTcp ? "Tcp" : "Udp") +
           kNames[static_cast<int>(std::get<1>(param.param))];
}

INSTANTIATE_TEST_SUITE_P(TransportsAndStates, ConnUserOwnRegistration, ::testing::ValuesIn(kOwnStates), OwnStateName);

// The moment between filing the instance's new connection and sending its
// first request: a peer's register request under the registrar's device id
// that is handled then finds the connection already the instance's own. It
// gets a connection of its own, and the instance's request goes to the
// registrar.
class ConnUserOwnFromTheStart : public ConnUserClient, public ::testing::WithParamInterface<uint32_t> {
protected:
    static void WhenFiled(CQDStack&) {
        if (s_whenFiled) s_whenFiled();
    }
    void TearDown() override {
        s_whenFiled = nullptr;
        ConnUserClient::TearDown();
    }
    static inline std::function<void()> s_whenFiled;
};

TEST_P(ConnUserOwnFromTheStart, APeerInTheMomentOfFilingGetsAConnectionOfItsOwn) {
    const uint32_t mode = GetParam();
    Start(mode, 60000, 3, 5000);
    Registrar registrar(mode);
    ScriptedPeer impostor(mode);
    SeenEvent asked{};
    bool answered = false;
    s_whenFiled = [&] {
        impostor.SendTo(port, DeviceRegisterRequest("S1"));
        answered = events.Wait(QD_EVENT_REGISTER_REQUEST, &asked) && WordAt(impostor.Receive(), 28) >> 16 == 200u;
    };
    CQDStackProbe::SetClientFiledProbe(stack, &WhenFiled);
    uint32_t connId = 0;
    BeginRegister(registrar.Port(), &connId);
    ASSERT_TRUE(answered) << "the peer was not handled while the connection was being made";
    EXPECT_NE(asked.connId, connId);
    EXPECT_NE(Conn(asked.connId), Conn(connId));
    const Bytes request = registrar.Next(true);
    ASSERT_GE(request.size(), 32u) << "the instance's request went elsewhere";
    EXPECT_EQ(request, RegisterRequest(WordAt(request, 20), "secret", 60000));
    EXPECT_TRUE(impostor.Receive(200).empty());
}

INSTANTIATE_TEST_SUITE_P(Transports, ConnUserOwnFromTheStart,
                         ::testing::Values(CQDGeneral::kTransportUdp, CQDGeneral::kTransportTcp),
                         [](const ::testing::TestParamInfo<uint32_t>& param) {
                             return std::string(param.param == CQDGeneral::kTransportTcp ? "Tcp" : "Udp");
                         });

// A host that registers to the address, port and role of a device
// registered here makes a connection of its own: the device's registration
// is no registration of this instance's, neither found nor taken.
TEST_F(ConnUserClient, RegisteringToADevicesAddressMakesAConnectionOfItsOwn) {
    Start(kUdp, 60000, 3, 5000);
    ScriptedPeer device;
    device.SendTo(port, DeviceRegisterRequest("A1"));
    SeenEvent asked{};
    ASSERT_TRUE(events.Wait(QD_EVENT_REGISTER_REQUEST, &asked));
    ASSERT_EQ(WordAt(device.Receive(), 28) >> 16, 200u);
    CQDConnUser* registeredHere = Conn(asked.connId);
    ASSERT_NE(registeredHere, nullptr);

    info = Record(device.Port());
    info.peerRole = kQdo; // the role the device registered as
    ASSERT_EQ(stack.SetLocalInfo(&info), 0u);
    uint32_t connId = 0;
    ASSERT_EQ(stack.Register(&connId, &info), 0u);
    EXPECT_NE(connId, asked.connId);
    EXPECT_NE(Conn(connId), registeredHere);
    EXPECT_EQ(WordAt(device.Receive(), 8), 0x34340201u) << "the instance's own request";
    EXPECT_EQ(Conn(asked.connId), registeredHere);
    EXPECT_EQ(registeredHere->m_nStatus.load(), CQDConnUser::kRegistered);
    EXPECT_FALSE(registeredHere->m_bOwnRegistration.load());
}

// A registrar at another port of the same address is another peer: a host
// registered to the first that registers to the second makes a connection
// of its own, and its request goes out.
TEST_F(ConnUserClient, ARegistrarAtAnotherPortOfTheSameAddressIsAnotherConnection) {
    Start(kUdp, 60000, 3, 5000);
    ScriptedPeer first;
    ScriptedPeer second;
    const uint32_t firstId = RegisterWith(first, 0x11);
    uint32_t secondId = 0;
    BeginRegister(second.Port(), &secondId);
    EXPECT_NE(secondId, firstId);
    EXPECT_NE(Conn(secondId), Conn(firstId));
    const Bytes request = second.Receive();
    EXPECT_EQ(request, RegisterRequest(WordAt(request, 20), "secret", 60000));
    EXPECT_EQ(Conn(firstId)->m_nStatus.load(), CQDConnUser::kRegistered);
}

// ---- Over a stream -------------------------------------------------------------------------

TEST_F(ConnUserClient, RegistersOverAStreamAndComesBackAfterTheRegistrarLeft) {
    Start(kTcp, 200, 3, 5000);
    StreamListener registrar;
    uint32_t connId = 0;
    BeginRegister(registrar.Port(), &connId);
    StreamLink link = registrar.Accept();
    ASSERT_TRUE(link.Valid());
    Bytes request = link.Read();
    EXPECT_EQ(request, RegisterRequest(WordAt(request, 20), "secret", 200));
    link.Send(RegisterAnswer(WordAt(request, 20), 77, 200));
    EXPECT_EQ(NextResult(connId), QD_RESULT_OK);
    Bytes keepAlive = link.Read();
    EXPECT_EQ(keepAlive, Message(0x34350203, WordAt(keepAlive, 20), 77, 0, ""));

    events.SetAnswer([](QD_EventRecord& e) { return e.head.eventClass == QD_EVENT_CONNECTION ? QD_ANSWER_RETRY : 0u; });
    link.Close();
    SeenEvent gone{};
    ASSERT_TRUE(events.Wait(QD_EVENT_CONNECTION, &gone, static_cast<uint32_t>(QD_CONNECTION_DISCONNECTED)));
    EXPECT_EQ(gone.connId, connId);
    StreamLink again = registrar.Accept();
    ASSERT_TRUE(again.Valid());
    request = again.Read();
    EXPECT_EQ(request, RegisterRequest(WordAt(request, 20), "secret", 200));
    again.Send(RegisterAnswer(WordAt(request, 20), 78, 200));
    EXPECT_EQ(NextResult(connId), QD_RESULT_OK);
}

// The registrar's end of a stream is read while the receive thread is busy
// in the host's callback; the host registers again at once, and the new
// stream is given the old one's number and has the same peer. The old
// stream's end, handled afterwards, ends nothing of the new one.
TEST_F(ConnUserClient, AStaleEndOfTheRegistrarsStreamEndsNoNewOne) {
    Start(kTcp, 60000, 3, 5000);
    Gate gate;
    events.SetAnswer([&gate](QD_EventRecord& e) -> uint32_t {
        if (e.head.eventClass != QD_EVENT_REGISTER_REQUEST) return 0;
        gate.Enter();
        return static_cast<uint32_t>(QD_RESULT_REFUSED); // no outcome of its own to wait past
    });
    StreamListener registrar;
    uint32_t connId = 0;
    BeginRegister(registrar.Port(), &connId);
    StreamLink first = registrar.Accept();
    Bytes request = first.Read();
    first.Send(RegisterAnswer(WordAt(request, 20), 77, 200));
    EXPECT_EQ(NextResult(connId), QD_RESULT_OK);
    const net::SocketHandle number = Conn(connId)->m_sock.load();

    StreamLink device = ConnectTo(port);
    device.Send(DeviceRegisterRequest("HOLD"));
    ASSERT_TRUE(gate.WaitEntered());
    first.HangUp();
    ASSERT_TRUE(Eventually([&] { return CQDStackProbe::WaitingMessages(stack) >= 1; }));
    ASSERT_EQ(stack.ReleaseRegister(connId), 0u);
    uint32_t again = 0;
    ASSERT_EQ(stack.Register(&again, &info), 0u);
    StreamLink second = registrar.Accept();
    ASSERT_TRUE(second.Valid());
#if !defined(_WIN32)
    EXPECT_EQ(Conn(again)->m_sock.load(), number) << "the new stream was not given the old one's number";
#else
    (void)number; // Windows gives its handles otherwise
#endif
    request = second.Read();
    second.Send(RegisterAnswer(WordAt(request, 20), 78, 200));
    gate.Open();
    EXPECT_EQ(NextResult(again), QD_RESULT_OK);
    EXPECT_EQ(Conn(again)->m_nStatus.load(), CQDConnUser::kRegistered);
    EXPECT_EQ(events.Count(QD_EVENT_CONNECTION), 0u) << "the old stream's end was taken for the new one's";
}

TEST_F(ConnUserClient, RefusedConnectIsReportedAndRetried) {
    Start(kTcp, 5000, 3, 300);
    StreamListener registrar(false); // bound, not yet listening: connects are refused
    events.SetAnswer([](QD_EventRecord&) { return QD_ANSWER_RETRY; });
    uint32_t connId = 0;
    BeginRegister(registrar.Port(), &connId);
    EXPECT_EQ(NextResult(connId), QD_RESULT_SEND_FAILED);
    registrar.Listen();
    StreamLink link = registrar.Accept();
    ASSERT_TRUE(link.Valid());
    Bytes request = link.Read();
    EXPECT_EQ(request, RegisterRequest(WordAt(request, 20), "secret", 5000));
}

// A retry waits twice the request time-out: over a stream, a connect still
// under way when a retry came would be cut short and start again, unheard.
// A registrar whose queue of connections is full lets no connect complete,
// so each attempt ends by its own connect time-out, and the host hears of
// each.
TEST_F(ConnUserClient, EachRetriedConnectEndsByItsOwnTimeOut) {
    Start(kTcp, 5000, 3, 200);
    StreamListener registrar(false);
    registrar.Listen(0);
    StreamLink queued = ConnectTo(registrar.Port()); // the one connection its queue holds
    ASSERT_TRUE(queued.Valid());
    events.SetAnswer([](QD_EventRecord&) { return QD_ANSWER_RETRY; });
    uint32_t connId = 0;
    const std::size_t mark = CurrentLogText().size();
    BeginRegister(registrar.Port(), &connId);
    for (int attempt = 1; attempt <= 3; ++attempt) {
        SCOPED_TRACE(attempt);
        EXPECT_EQ(NextResult(connId), QD_RESULT_TIMEOUT);
    }
    const std::string timedOut = "CQDConnUser::OnTimerEvent() : connect timeout. deviceid=S1 ip=127.0.0.1 port=" +
                                 std::to_string(registrar.Port()) + " mac=.";
    EXPECT_TRUE(LogHasInOrder("Error", {timedOut, timedOut, timedOut}, mark));
}

} // namespace
} // namespace qds::stack::test
