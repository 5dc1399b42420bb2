// Scripted devices registering to this instance: the host's decision on
// the wire, keep-alive and its token, silence, and unregistration in both
// directions, over datagrams and over a stream; and host requests to a
// device on a stream that takes them in more slowly than they are sent.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/QDTrace.h"
#include "stack/ConnUserTestSupport.h"
#include "stack/StackProbe.h"

namespace qds::stack::test {
namespace {

// The device asks to send a keep-alive every keepAliveMs.
Bytes RegisterRequest(uint32_t cseq, int64_t keepAliveMs = 200) {
    return Message(0x34350201, cseq, 0, 0,
                   std::string(kXml) +
                       "<qd_msg><header/><content><ua-type>52</ua-type><tel-num>8001</tel-num>"
                       "<device-id>D200</device-id><ip-address>10.0.0.9</ip-address>"
                       "<mac-address>00:11:22:33:44:66</mac-address><password>pw</password><keve-time>" +
                       std::to_string(keepAliveMs) +
                       "</keve-time><device-info><firmware-vesion>V2.0</firmware-vesion></device-info></content>"
                       "</qd_msg>");
}

// The registrar's answer, its token left to the caller.
Bytes RegisterAnswer(uint32_t cseq, uint32_t token, uint16_t status, const std::string& content) {
    return Message(0x35340202, cseq, token, status,
                   std::string(kXml) +
                       "<qd_msg><header><method>Register</method><action>qds to qdo register response</action>"
                       "<cseq>" +
                       std::to_string(cseq) + "</cseq></header><content>" + content + "</content></qd_msg>");
}

std::string Accepted(uint16_t devicePort) {
    return "<ret-code>200</ret-code><ret-description>OK</ret-description><ip-address>127.0.0.1</ip-address><port>" +
           std::to_string(devicePort) + "</port>";
}

Bytes UnregisterMessage(uint32_t code, uint32_t cseq, uint32_t token, uint16_t status, const char* action) {
    return Message(code, cseq, token, status,
                   std::string(kXml) + "<qd_msg><header><method>Register</method><action>" + action +
                       "</action><cseq>" + std::to_string(cseq) + "</cseq></header></qd_msg>");
}

class ConnUserServerBase : public ConnUserStack {
protected:
    // The device registers and the host accepts; its connection and token.
    uint32_t Accept(ScriptedPeer& device, uint32_t* token) {
        device.SendTo(port, RegisterRequest(1));
        Bytes reply = device.Receive();
        *token = WordAt(reply, 24);
        EXPECT_EQ(reply, RegisterAnswer(1, *token, 200, Accepted(device.Port())));
        SeenEvent result{};
        EXPECT_TRUE(events.Wait(QD_EVENT_REGISTER_RESULT, &result));
        EXPECT_EQ(result.record.registerResult.result, QD_RESULT_OK);
        EXPECT_TRUE(events.Wait(QD_EVENT_REGISTER_REQUEST, nullptr));
        return result.connId;
    }

    // The device is accepted, and this side asks it to unregister: the
    // request as the device reads it.
    Bytes AcceptThenUnregister(ScriptedPeer& device, uint32_t* token, uint32_t* connId) {
        *connId = Accept(device, token);
        EXPECT_EQ(stack.UnRegister(*connId), 0u);
        return device.Receive();
    }
};

// Over each transport: the device speaks the instance's.
class ConnUserServer : public ConnUserServerBase, public ::testing::WithParamInterface<uint32_t> {
protected:
    // The connection has been reset: over UDP it keeps the listening socket
    // that it shared, over TCP it closed the device's stream, on which the
    // device comes back with a new one.
    void ExpectSocketAfterReset(ScriptedPeer& device, uint32_t connId) {
        if (GetParam() == kUdp) {
            EXPECT_EQ(Conn(connId)->m_sock.load(), stack.ListenSocket());
        } else {
            EXPECT_EQ(Conn(connId)->m_sock.load(), net::kInvalidSocket);
            EXPECT_TRUE(device.StreamEnded());
        }
    }
};

TEST_P(ConnUserServer, AcceptsADeviceAnswersItsKeepAlivesAndNoticesItsSilence) {
    Start(GetParam(), 5000, 2, 5000);
    ScriptedPeer device(GetParam());
    device.SendTo(port, RegisterRequest(1));
    SeenEvent asked{};
    ASSERT_TRUE(events.Wait(QD_EVENT_REGISTER_REQUEST, &asked));
    const QD_EventRegisterRequest& request = asked.record.registerRequest;
    EXPECT_EQ(request.uaType, 52u);
    EXPECT_EQ(request.peerPort, device.Port());
    EXPECT_STREQ(request.deviceId, "D200");
    EXPECT_STREQ(request.ipAddress, "10.0.0.9");
    EXPECT_STREQ(request.macAddress, "00:11:22:33:44:66");
    EXPECT_STREQ(request.firmwareVersion, "V2.0");
    EXPECT_STREQ(request.password, "pw");
    Bytes reply = device.Receive();
    const uint32_t token = WordAt(reply, 24);
    EXPECT_NE(token, 0u);
    EXPECT_EQ(reply, RegisterAnswer(1, token, 200, Accepted(device.Port())));
    SeenEvent result{};
    ASSERT_TRUE(events.Wait(QD_EVENT_REGISTER_RESULT, &result));
    EXPECT_EQ(result.record.registerResult.result, QD_RESULT_OK);
    EXPECT_EQ(result.connId, asked.connId);
    const uint32_t connId = result.connId;

    // A keep-alive with another token goes unanswered; the answer carries
    // token 0.
    device.SendTo(port, Message(0x34350203, 2, token + 1, 0, ""));
    device.SendTo(port, Message(0x34350203, 3, token, 0, ""));
    EXPECT_EQ(device.Receive(), Message(0x35340204, 3, 0, 200, ""));
    EXPECT_TRUE(events.Wait(QD_EVENT_KEEPALIVE, nullptr));

    // A pair that no handler takes is logged and goes unanswered.
    const std::string identity =
        " deviceid=D200 ip=127.0.0.1 port=" + std::to_string(device.Port()) + " mac=00:11:22:33:44:66.";
    std::size_t mark = CurrentLogText().size();
    device.SendTo(port, Message(0x34350163, 4, token, 0, ""));
    EXPECT_TRUE(Eventually([&] {
        return FindLogLine(CurrentLogText(), "Error",
                           "CQDConnUser::ProcessMsg() : unknow msg type. cmd=1 type=99" + identity,
                           mark) != std::string::npos;
    }));
    EXPECT_TRUE(device.Receive(100).empty());

    // Silent for the device's own interval times the limit: lost. The
    // device's return is a new token under the same connection id.
    SeenEvent lost{};
    ASSERT_TRUE(events.Wait(QD_EVENT_CONNECTION, &lost, static_cast<uint32_t>(QD_CONNECTION_KEEPALIVE_TIMEOUT)));
    EXPECT_EQ(lost.connId, connId);
    ASSERT_TRUE(Eventually([&] { return IsIdle(connId); }));
    ExpectSocketAfterReset(device, connId);
    uint32_t again = 0;
    EXPECT_EQ(Accept(device, &again), connId);
    EXPECT_NE(again, token);
}

// The registrar counts silence at the interval the device announces; an
// interval of 0 or below announces none and leaves the one the connection
// had (a negative one read as unsigned would be some 49 days, and the device
// would never be found lost).
TEST_P(ConnUserServer, AnIntervalOfZeroOrBelowLeavesTheOneItHad) {
    Start(GetParam(), 5000, 2, 5000);
    const struct {
        int64_t announced;
        uint32_t counted;
    } cases[] = {{150, 150}, {0, 150}, {-1, 150}, {-2147483648LL, 150}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.announced);
        ScriptedPeer device(GetParam());
        device.SendTo(port, RegisterRequest(1, c.announced));
        const Bytes reply = device.Receive();
        ASSERT_EQ(reply.size() >= 32 ? reply[29] : 0, 200);
        SeenEvent result{};
        ASSERT_TRUE(events.Wait(QD_EVENT_REGISTER_RESULT, &result));
        ASSERT_TRUE(events.Wait(QD_EVENT_REGISTER_REQUEST, nullptr));
        EXPECT_EQ(Conn(result.connId)->m_nKeepAliveInterval.load(), c.counted);
        SeenEvent lost{};
        ASSERT_TRUE(events.Wait(QD_EVENT_CONNECTION, &lost, static_cast<uint32_t>(QD_CONNECTION_KEEPALIVE_TIMEOUT)));
        EXPECT_EQ(lost.connId, result.connId);
        ASSERT_TRUE(Eventually([&] { return IsIdle(result.connId); }));
    }
}

TEST_P(ConnUserServer, TheHostsAnswerChoosesTheStatus) {
    Start(GetParam(), 5000, 3, 5000);
    ScriptedPeer device(GetParam());
    const struct {
        int32_t answer;
        uint16_t status;
    } cases[] = {{QD_RESULT_REFUSED, 801},
                 {QD_RESULT_STATUS_802, 802},
                 {QD_RESULT_STATUS_806, 806},
                 {QD_RESULT_STATUS_809, 809},
                 {5, 801}};
    // A request without a cseq is not put to the host, nor answered.
    const std::size_t mark = CurrentLogText().size();
    device.SendTo(port, RegisterRequest(0));
    EXPECT_TRUE(Eventually([&] {
        return FindLogLine(CurrentLogText(), "Error",
                           "CQDConnUser::OnRegisterReq() : invalid param. deviceid=D200 ip=127.0.0.1 port=" +
                               std::to_string(device.Port()) + " mac=00:11:22:33:44:66.",
                           mark) != std::string::npos;
    }));
    EXPECT_TRUE(device.Receive(100).empty());
    EXPECT_EQ(events.Count(), 0u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        events.SetAnswer([answer = c.answer](QD_EventRecord&) { return static_cast<uint32_t>(answer); });
        device.SendTo(port, RegisterRequest(7));
        Bytes reply = device.Receive();
        const uint32_t token = WordAt(reply, 24);
        EXPECT_EQ(reply, RegisterAnswer(7, token, c.status, "<ret-code>" + std::to_string(c.status) + "</ret-code>"));
        // A refusal still tells a token, which the reset then drops.
        EXPECT_NE(token, 0u);
        EXPECT_TRUE(events.Wait(QD_EVENT_REGISTER_REQUEST, nullptr));
    }
    events.SetAnswer([](QD_EventRecord& e) {
        std::strcpy(e.registerRequest.challenge, "abc");
        return static_cast<uint32_t>(QD_RESULT_CHALLENGE);
    });
    device.SendTo(port, RegisterRequest(8));
    Bytes reply = device.Receive();
    EXPECT_EQ(reply, RegisterAnswer(8, WordAt(reply, 24), 808, "<ret-code>808</ret-code><seed>abc</seed>"));
    EXPECT_TRUE(events.Wait(QD_EVENT_REGISTER_REQUEST, nullptr));
    EXPECT_EQ(events.Count(), 0u); // no outcome is raised for a refusal
}

// A registered device that asks again: from the same address with the same
// MAC it takes its registration over, over a stream on the stream it uses,
// which stays open; from another address, with another MAC or with no MAC
// to compare, it is dropped unanswered.
class ConnUserServerAgain : public ConnUserServerBase, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(ConnUserServerAgain, ARegisteredDeviceRegisteringAgain) {
    const uint32_t mode = GetParam();
    Start(mode, 60000, 3, 5000);
    const auto request = [](const char* deviceId, const std::string& mac) {
        return Message(0x34350201, 2, 0, 0,
                       std::string(kXml) + "<qd_msg><header/><content><ua-type>52</ua-type><device-id>" + deviceId +
                           "</device-id>" + (mac.empty() ? "" : "<mac-address>" + mac + "</mac-address>") +
                           "</content></qd_msg>");
    };
    const struct {
        const char* what;
        const char* deviceId;
        const char* mac;
        const char* address; // of the second request
        const char* macAgain;
        bool replaced;
    } cases[] = {
        {"same address and MAC", "D1", "aa", "127.0.0.1", "aa", true},
        {"another address", "D2", "aa", "127.0.0.2", "aa", false},
        {"another MAC", "D3", "aa", "127.0.0.1", "bb", false},
        {"no MAC", "D4", "", "127.0.0.1", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A stream comes from the address its first request came from.
        if (mode == kTcp && std::strcmp(c.address, "127.0.0.1") != 0) continue;
#if defined(_WIN32)
        // There a datagram from a second loopback address does not reach
        // the instance as coming from it.
        if (std::strcmp(c.address, "127.0.0.1") != 0) continue;
#endif
        std::optional<ScriptedPeer> peer(std::in_place, mode);
        ScriptedPeer& device = *peer;
        device.SendTo(port, request(c.deviceId, c.mac));
        Bytes reply = device.Receive();
        ASSERT_EQ(reply.size() >= 32 ? reply[29] : 0, 200);
        const uint32_t token = WordAt(reply, 24);
        SeenEvent accepted{};
        ASSERT_TRUE(events.Wait(QD_EVENT_REGISTER_RESULT, &accepted));
        ASSERT_TRUE(events.Wait(QD_EVENT_REGISTER_REQUEST, nullptr));

        ScriptedPeer elsewhere(kUdp, 0, c.address);
        ScriptedPeer& sender = std::strcmp(c.address, "127.0.0.1") == 0 ? device : elsewhere;
        sender.SendTo(port, request(c.deviceId, c.macAgain));
        if (c.replaced) {
            SeenEvent replaced{};
            ASSERT_TRUE(events.Wait(QD_EVENT_CONNECTION, &replaced, static_cast<uint32_t>(QD_CONNECTION_REPLACED)));
            EXPECT_EQ(replaced.connId, accepted.connId);
            reply = device.Receive();
            ASSERT_GE(reply.size(), 32u);
            EXPECT_EQ(reply[29], 200);
            EXPECT_NE(WordAt(reply, 24), token);
            SeenEvent result{};
            ASSERT_TRUE(events.Wait(QD_EVENT_REGISTER_RESULT, &result));
            EXPECT_EQ(result.connId, accepted.connId);
            ASSERT_TRUE(events.Wait(QD_EVENT_REGISTER_REQUEST, nullptr));
            // Registered under its new token, on the same stream.
            device.SendTo(port, Message(0x34350203, 3, WordAt(reply, 24), 0, ""));
            EXPECT_EQ(device.Receive(), Message(0x35340204, 3, 0, 200, ""));
            ASSERT_TRUE(events.Wait(QD_EVENT_KEEPALIVE, nullptr));
        } else {
            // Its keep-alive is the next thing answered: the registration
            // stands under its token.
            device.SendTo(port, Message(0x34350203, 3, token, 0, ""));
            EXPECT_EQ(device.Receive(), Message(0x35340204, 3, 0, 200, ""));
            ASSERT_TRUE(events.Wait(QD_EVENT_KEEPALIVE, nullptr));
            EXPECT_TRUE(elsewhere.Receive(100).empty());
        }
        EXPECT_EQ(events.Count(), 0u);
        if (mode == kTcp) {
            // A device that closes its stream is gone: the host hears it
            // before the next row begins.
            peer.reset();
            SeenEvent gone{};
            ASSERT_TRUE(events.Wait(QD_EVENT_CONNECTION, &gone, static_cast<uint32_t>(QD_CONNECTION_DISCONNECTED)));
            EXPECT_EQ(gone.connId, accepted.connId);
        }
    }
}

// Refused devices leave their objects behind, and past the bound the oldest
// serves a newcomer; a device that was refused once and accepted since is
// never one, though it has gone idle: it comes back under its id.
TEST_F(ConnUserServerBase, AnAcceptedDeviceKeepsItsIdWhenRefusedOnesFillThePool) {
    Start(kUdp, 60000, 3, 5000);
    std::atomic<bool> acceptA1{false};
    events.SetAnswer([&](QD_EventRecord& e) -> uint32_t {
        if (e.head.eventClass != QD_EVENT_REGISTER_REQUEST) return 0;
        return acceptA1.load() && std::strcmp(e.registerRequest.deviceId, "A1") == 0 ? 0u : 1u;
    });
    ScriptedPeer device;
    const auto registerA1 = [&](uint32_t cseq, uint32_t* token) {
        device.SendTo(port, DeviceRegisterRequest("A1", cseq));
        const Bytes reply = device.Receive();
        *token = WordAt(reply, 24);
        return WordAt(reply, 28) >> 16;
    };
    uint32_t token = 0;
    ASSERT_EQ(registerA1(1, &token), 801u); // its object is the oldest of the refused
    acceptA1 = true;
    ASSERT_EQ(registerA1(2, &token), 200u);
    SeenEvent accepted{};
    ASSERT_TRUE(events.Wait(QD_EVENT_REGISTER_RESULT, &accepted));
    device.SendTo(port, Message(0x34350205, 3, token, 0, ""));
    ASSERT_EQ(WordAt(device.Receive(), 28) >> 16, 200u);
    ASSERT_TRUE(Eventually([&] { return IsIdle(accepted.connId); }));

    ScriptedPeer others;
    RegisterMany(others, "F", static_cast<int>(CQDStack::kMaxUnacceptedConnections) + 64, 801);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_LE(stack.ConnectionCount(), CQDStack::kMaxUnacceptedConnections + 1);

    ASSERT_EQ(registerA1(4, &token), 200u);
    SeenEvent again{};
    ASSERT_TRUE(events.Wait(QD_EVENT_REGISTER_RESULT, &again));
    EXPECT_EQ(again.connId, accepted.connId);
}

TEST_P(ConnUserServer, TheDeviceUnregistersWhenTheHostAgrees) {
    Start(GetParam(), 5000, 3, 5000);
    ScriptedPeer device(GetParam());
    uint32_t token = 0;
    const uint32_t connId = Accept(device, &token);

    // Another token is not heard; a refusal keeps the registration.
    events.SetAnswer([](QD_EventRecord&) { return 1u; });
    device.SendTo(port, Message(0x34350205, 4, token + 1, 0, ""));
    device.SendTo(port, Message(0x34350205, 5, token, 0, ""));
    EXPECT_EQ(device.Receive(), UnregisterMessage(0x35340206, 5, token, 801, "qds to qdo unregister response"));
    SeenEvent asked{};
    ASSERT_TRUE(events.Wait(QD_EVENT_UNREGISTER, &asked, QD_UNREGISTER_REQUEST));
    EXPECT_EQ(asked.connId, connId);
    EXPECT_EQ(asked.seq, 5u);
    EXPECT_EQ(Conn(connId)->m_nStatus.load(), CQDConnUser::kRegistered);

    events.SetAnswer([](QD_EventRecord&) { return 0u; });
    device.SendTo(port, Message(0x34350205, 6, token, 0, ""));
    EXPECT_EQ(device.Receive(), UnregisterMessage(0x35340206, 6, token, 200, "qds to qdo unregister response"));
    ASSERT_TRUE(Eventually([&] { return IsIdle(connId); }));
    EXPECT_EQ(events.Count(), 1u); // the accepted request's event, nothing for the one with the wrong token
    ExpectSocketAfterReset(device, connId);
    uint32_t again = 0;
    EXPECT_EQ(Accept(device, &again), connId);
}

// The device's answer to this side's unregister counts only under its own
// token and for the request that waits; the others are logged and the
// request still waits for its answer.
TEST_P(ConnUserServer, AnUnregisterAnswerCountsOnlyUnderTheTokenAndForItsRequest) {
    Start(GetParam(), 5000, 3, 5000);
    ScriptedPeer device(GetParam());
    uint32_t token = 0;
    uint32_t connId = 0;
    const uint32_t cseq = WordAt(AcceptThenUnregister(device, &token, &connId), 20);
    const std::string identity =
        " deviceid=D200 ip=127.0.0.1 port=" + std::to_string(device.Port()) + " mac=00:11:22:33:44:66.";
    const struct {
        uint32_t cseq;
        uint32_t token;
        std::string line;
    } strays[] = {
        {cseq, token + 1, "CQDConnUser::OnUnRegisterRsp() : invalid auth."},
        {cseq + 1, token, "CQDConnUser::OnUnRegisterRsp() : not find transid. rsp transid=" + std::to_string(cseq + 1)},
    };
    for (const auto& stray : strays) {
        SCOPED_TRACE(stray.line);
        const std::size_t mark = CurrentLogText().size();
        device.SendTo(port,
                      UnregisterMessage(0x34350206, stray.cseq, stray.token, 200, "qdo to qds unregister response"));
        EXPECT_TRUE(Eventually([&] { return LogHasInOrder("Error", {stray.line + identity}, mark); }));
    }
    EXPECT_EQ(Conn(connId)->m_nStatus.load(), CQDConnUser::kRegistered);
    EXPECT_EQ(events.Count(), 0u);

    device.SendTo(port, UnregisterMessage(0x34350206, cseq, token, 200, "qdo to qds unregister response"));
    SeenEvent outcome{};
    ASSERT_TRUE(events.Wait(QD_EVENT_UNREGISTER, &outcome, QD_UNREGISTER_RESULT));
    EXPECT_EQ(outcome.seq, cseq);
    EXPECT_EQ(outcome.record.unregister.result, QD_RESULT_OK);
    EXPECT_TRUE(Eventually([&] { return IsIdle(connId); }));
    ExpectSocketAfterReset(device, connId);
}

TEST_P(ConnUserServer, AnUnansweredUnregisterEndsTheRegistration) {
    Start(GetParam(), 5000, 3, 300);
    ScriptedPeer device(GetParam());
    uint32_t token = 0;
    uint32_t connId = 0;
    Bytes request = AcceptThenUnregister(device, &token, &connId);
    const uint32_t cseq = WordAt(request, 20);
    EXPECT_EQ(request, UnregisterMessage(0x35340205, cseq, token, 0, "qds to qdo unregister request"));
    SeenEvent outcome{};
    ASSERT_TRUE(events.Wait(QD_EVENT_UNREGISTER, &outcome, QD_UNREGISTER_RESULT));
    EXPECT_EQ(outcome.connId, connId);
    EXPECT_EQ(outcome.seq, cseq);
    EXPECT_EQ(outcome.record.unregister.result, QD_RESULT_TIMEOUT);
    EXPECT_TRUE(IsIdle(connId));
    ExpectSocketAfterReset(device, connId);
    uint32_t again = 0;
    EXPECT_EQ(Accept(device, &again), connId);
}

TEST_F(ConnUserServerBase, ADeviceOnAStreamRegistersKeepsAliveAndLeaves) {
    Start(kTcp, 5000, 3, 5000);
    StreamLink device = ConnectTo(port);
    device.Send(RegisterRequest(1));
    Bytes reply = device.Read();
    const uint32_t token = WordAt(reply, 24);
    EXPECT_EQ(reply, RegisterAnswer(1, token, 200, Accepted(device.LocalPort())));
    SeenEvent result{};
    ASSERT_TRUE(events.Wait(QD_EVENT_REGISTER_RESULT, &result));
    EXPECT_EQ(result.record.registerResult.result, QD_RESULT_OK);

    device.Send(Message(0x34350203, 2, token, 0, ""));
    EXPECT_EQ(device.Read(), Message(0x35340204, 2, 0, 200, ""));
    device.Close();
    SeenEvent gone{};
    ASSERT_TRUE(events.Wait(QD_EVENT_CONNECTION, &gone, static_cast<uint32_t>(QD_CONNECTION_DISCONNECTED)));
    EXPECT_EQ(gone.connId, result.connId);
    ASSERT_TRUE(Eventually([&] { return IsIdle(result.connId); }));
    EXPECT_EQ(Conn(result.connId)->m_sock.load(), net::kInvalidSocket);
}

INSTANTIATE_TEST_SUITE_P(Transports, ConnUserServer, kTransports, TransportName);
INSTANTIATE_TEST_SUITE_P(Transports, ConnUserServerAgain, kTransports, TransportName);

// The decimal value of an element of a body.
int NumberIn(const std::string& body, const std::string& name) {
    const std::size_t at = body.find("<" + name + ">");
    return at == std::string::npos ? -1 : std::atoi(body.c_str() + at + name.size() + 2);
}

// A device whose peer leaves while the host is asked about its request: the
// answer finds the stream gone, sends nothing and writes its line, and the
// connection then hears that its peer is gone.
TEST_F(ConnUserServerBase, AnAnswerToADeviceThatLeftWhileTheHostWasAskedIsSentToNoOne) {
    Start(kTcp, 60000, 3, 60000);
    const struct {
        const char* name;
        uint32_t eventClass;
        uint32_t code;
        std::string body;
        const char* line;
    } cases[] = {
        {"keep-alive", QD_EVENT_KEEPALIVE, 0x33350203, "", "CQDConnUser::OnKeepAliveReq() : send failed."},
        {"unregister", QD_EVENT_UNREGISTER, 0x33350205, "", "CQDConnUser::OnUnRegisterReq() : send data failed."},
        {"a device service's request", QD_EVENT_SMART_HOME, 0x333503A1,
         std::string(kXml) + "<qd_msg><header/><content><type>1</type><time>1700000000</time></content></qd_msg>",
         "CQDConnUser::OnAmrDataReportReq() : send data failed."},
    };
    std::vector<std::unique_ptr<Gate>> gates; // as long as a callback may be in one
    uint32_t cseq = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++cseq;
        StreamLink device = ConnectTo(port);
        device.Send(Message(0x33350201, cseq, 0, 0,
                            std::string(kXml) + "<qd_msg><header/><content><ua-type>51</ua-type><device-id>A1"
                                                "</device-id><mac-address>00:11:22:33:44:55</mac-address></content>"
                                                "</qd_msg>"));
        const Bytes accepted = device.Read();
        ASSERT_EQ(WordAt(accepted, 28) >> 16, 200u);
        SeenEvent registered{};
        ASSERT_TRUE(events.Wait(QD_EVENT_REGISTER_RESULT, &registered));
        ASSERT_TRUE(events.Wait(QD_EVENT_REGISTER_REQUEST, nullptr));
        const std::string identity =
            " deviceid=A1 ip=127.0.0.1 port=" + std::to_string(device.LocalPort()) + " mac=00:11:22:33:44:55.";

        gates.push_back(std::make_unique<Gate>());
        Gate& gate = *gates.back();
        events.SetAnswer([&gate, eventClass = c.eventClass](QD_EventRecord& record) {
            if (record.head.eventClass == eventClass) gate.Enter();
            return 0u;
        });
        const std::size_t mark = CurrentLogText().size();
        device.Send(Message(c.code, cseq, WordAt(accepted, 24), 0, c.body));
        ASSERT_TRUE(gate.WaitEntered());
        device.HangUp();
        ASSERT_TRUE(Eventually([&] { return CQDStackProbe::WaitingMessages(stack) >= 1; })); // its close
        gate.Open();
        SeenEvent gone{};
        ASSERT_TRUE(events.Wait(QD_EVENT_CONNECTION, &gone, static_cast<uint32_t>(QD_CONNECTION_DISCONNECTED)));
        EXPECT_EQ(gone.connId, registered.connId);
        EXPECT_TRUE(LogHasInOrder("Error", {std::string(c.line) + identity}, mark));
        events.SetAnswer(nullptr);
        ASSERT_TRUE(events.Wait(c.eventClass, nullptr));
        EXPECT_EQ(events.Count(), 0u);
    }
}

// Four host threads send requests to a device whose socket takes in little
// and which starts reading only once all of them have been queued: the
// socket's buffers fill, blocks wait on the send list while the network
// thread empties it, and each request still arrives whole and in the order
// its thread sent it. The device pauses once the network thread has begun
// to empty the list, until a block has been put back: a device that read
// on could keep up with the network thread on a loaded machine, so that
// no block waited twice.
TEST_F(ConnUserServerBase, RequestsToASlowReaderAllArriveInEachThreadsOrder) {
    constexpr int kThreads = 4;
    constexpr int kPerThread = 500;
    Start(kTcp, 60000, 3, 60000);
    StreamLink device = ConnectTo(port, 4096);
    device.Send(RegisterRequest(1, 60000)); // silent for as long as the test takes
    ASSERT_EQ(WordAt(device.Read(), 8), 0x35340202u);
    SeenEvent result{};
    ASSERT_TRUE(events.Wait(QD_EVENT_REGISTER_RESULT, &result));
    CQDConnUser* conn = Conn(result.connId);
    // Each logging statement writes at most a hundred lines a second, ten
    // while it is flooded: after two quiet windows the send list's
    // statements have their hundred again, whatever ran before in this
    // process.
    std::this_thread::sleep_for(std::chrono::milliseconds(2 * qds::LogLimit::kWindowMs + 100));
    const LogSince log;

    std::atomic<int> sent{0};
    std::atomic<int> failed{0};
    std::vector<std::thread> hosts;
    for (int t = 0; t < kThreads; ++t) {
        hosts.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                QD_MgsDeviceControlReq request{};
                std::strcpy(request.deviceId, "lamp");
                request.deviceType = t;
                request.code = i;
                uint32_t seq = 0;
                if (conn->SH_DeviceControl(&seq, &request) != 0) ++failed;
                ++sent;
            }
        });
    }
    // The senders never wait for the device, so they end before it reads.
    [&] {
        ASSERT_TRUE(Eventually([&] { return sent.load() == kThreads * kPerThread; }));
        const CQDStack::SocketHandle socket = conn->m_sock.load();
        const std::size_t queued = CQDStackProbe::QueuedSendBlocks(stack, socket);
        ASSERT_GT(queued, 0u) << "the socket's buffers took every request";
        bool paused = false;
        std::vector<int> next(kThreads, 0);
        for (int n = 0; n < kThreads * kPerThread; ++n) {
            if (!paused && CQDStackProbe::QueuedSendBlocks(stack, socket) < queued) {
                // The walk that has begun finds the socket full long before
                // the list is empty.
                paused = true;
                ASSERT_TRUE(Eventually(
                    [&] { return log.Count("molvrenta-->CQDStack::AddDataSendToHead() m_sendList.push_back") > 0; }));
            }
            const Bytes message = device.Read();
            ASSERT_EQ(WordAt(message, 8), 0x35330381u) << "message " << n << " of " << kThreads * kPerThread;
            const std::string body = BodyOf(message);
            const int thread = NumberIn(body, "deviceType");
            ASSERT_TRUE(thread >= 0 && thread < kThreads) << body;
            ASSERT_EQ(NumberIn(body, "code"), next[thread]) << "thread " << thread;
            ++next[thread];
        }
    }();
    for (std::thread& host : hosts)
        host.join();
    EXPECT_EQ(failed.load(), 0);

    // Blocks that waited went through the send list's own steps, each with
    // its line: queued by the sender, taken by the network thread and, when
    // the socket took only part of one or none, put back at the head. (Each
    // statement writes at most a hundred lines a second, so the lines are
    // not a count of the blocks.)
    EXPECT_GT(log.Count("CQDConnUser::SendData_One() : add to send list."), 0u);
    EXPECT_GT(log.Count("molvrenta-->CQDStack::AddDataSend() m_sendList.push_back"), 0u);
    EXPECT_GT(log.Count("molvrenta-->CQDStack::GetSendDataBySock() m_sendList.pop DataBlock"), 0u);
    EXPECT_GT(log.Count("molvrenta-->CQDStack::AddDataSendToHead() m_sendList.push_back"), 0u);
}

// The network thread has taken a block that the stream did not take whole
// (a part of it, as the device's small buffer mostly makes it, or none),
// and a host sends on the same stream before the block is put back: the
// send waits until it is, and goes behind it.
std::atomic<CQDConnUser*> g_putBackConn{nullptr};
std::atomic<bool> g_putBackArmed{false}; // once every request of the test has been sent
std::atomic<bool> g_putBackSeen{false};
std::atomic<bool> g_putBackWasPart{false};
std::atomic<bool> g_lateSent{false};
std::atomic<bool> g_lateSentInWindow{false};
std::thread g_lateHost;

void SendWhileAPartIsOut(CQDStack&, const QDDataBlock& block) {
    if (!g_putBackArmed.load() || g_putBackSeen.exchange(true)) return;
    g_putBackWasPart = block.m_nSendOffset > 0;
    g_lateHost = std::thread([] {
        QD_MgsDeviceControlReq request{};
        std::strcpy(request.deviceId, "late");
        request.code = 9999;
        uint32_t seq = 0;
        g_putBackConn.load()->SH_DeviceControl(&seq, &request);
        g_lateSent = true;
    });
    // Long enough for a send that does not wait to be done.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    while (!g_lateSent.load() && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    g_lateSentInWindow = g_lateSent.load();
}

TEST_F(ConnUserServerBase, ASendThatMeetsAPartlySentBlockWaitsBehindIt) {
    constexpr int kRequests = 1000;
    g_putBackArmed = g_putBackSeen = g_putBackWasPart = g_lateSent = g_lateSentInWindow = false;
    CQDStackProbe::SetPutBackProbe(stack, &SendWhileAPartIsOut);
    Start(kTcp, 60000, 3, 60000);
    StreamLink device = ConnectTo(port, 1); // the least the system allows: each read frees room for little more
    device.Send(RegisterRequest(1, 60000));
    ASSERT_EQ(WordAt(device.Read(), 8), 0x35340202u);
    SeenEvent result{};
    ASSERT_TRUE(events.Wait(QD_EVENT_REGISTER_RESULT, &result));
    g_putBackConn = Conn(result.connId);
    for (int i = 0; i < kRequests; ++i) {
        QD_MgsDeviceControlReq request{};
        std::strcpy(request.deviceId, "lamp");
        request.code = i;
        uint32_t seq = 0;
        ASSERT_EQ(g_putBackConn.load()->SH_DeviceControl(&seq, &request), 0u);
    }
    std::vector<int> codes;
    // The device reads only now: what waits leaves through the network
    // thread, which puts a block back at least once before the last goes.
    g_putBackArmed = true;
    for (int n = 0; n < kRequests + (g_putBackSeen.load() ? 1 : 0); ++n) {
        const Bytes message = device.Read();
        ASSERT_EQ(WordAt(message, 8), 0x35330381u) << "message " << n;
        codes.push_back(NumberIn(BodyOf(message), "code"));
    }
    ASSERT_TRUE(g_putBackSeen.load()) << "no block was put back";
    RecordProperty("put_back_block_was_sent_in_part", g_putBackWasPart.load() ? "yes" : "no");
    g_lateHost.join();
    EXPECT_FALSE(g_lateSentInWindow.load()) << "a send went ahead while a block was out";
    EXPECT_EQ(codes.back(), 9999);
    codes.pop_back();
    for (int i = 0; i < kRequests; ++i)
        ASSERT_EQ(codes[static_cast<std::size_t>(i)], i);
}

} // namespace
} // namespace qds::stack::test
