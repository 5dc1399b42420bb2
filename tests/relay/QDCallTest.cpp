#include <qds/QDEventsCall.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "base/QDTrace.h"
#include "msg/QDMsgCall.h"
#include "relay/QDCall.h"
#include "relay/RelayTestSupport.h"
#include "stack/QDConnUser.h"
#include "stack/StackTestSupport.h"

namespace qds::stack::test {
namespace {

// ---- The log ------------------------------------------------------------------------------

// The lines written after the watch was made.
class LogWatch {
public:
    LogWatch() : m_path(CQDTrace::Instance()->CurrentFileName()), m_from(Read().size()) {}

    std::string Since() const {
        const std::string all = Read();
        return all.size() > m_from ? all.substr(m_from) : std::string();
    }
    // Waits up to 10 s for a line holding the text.
    bool Wait(const std::string& text) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (Since().find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

private:
    std::string Read() const {
        std::ifstream in(m_path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string m_path;
    std::size_t m_from;
};

// ---- Call messages as devices send them ------------------------------------------------------

// The parties of the calls below: the door station O1 calls the indoor unit
// H1. Other device ids name devices with nothing more about them.
std::string Party(const std::string& id) {
    if (id == "O1") {
        return "<display-name>Gate</display-name><device-id>O1</device-id><host>10.0.0.5</host><end-type>52</end-type>";
    }
    if (id == "H1") return "<display-name>Hall</display-name><device-id>H1</device-id><end-type>51</end-type>";
    return "<device-id>" + id + "</device-id>";
}

// A body in the form the relay writes it again, so that what a device
// sends and what the other receives differ in the token alone.
std::string WireBody(const std::string& method, const std::string& action, const std::string& content,
                     const std::string& from = "O1", const std::string& to = "H1") {
    return "<?xml version=\"1.0\" ?><qd_msg><header><method>" + method + "</method><action>" + action +
           "</action><call-id>12</call-id><cseq>7</cseq><from>" + Party(from) + "</from><to>" + Party(to) +
           "</to></header>" + content + "</qd_msg>";
}

std::string CallBody(const std::string& action, const std::string& content = "", const std::string& from = "O1",
                     const std::string& to = "H1") {
    return WireBody("Call", action, content, from, to);
}

const std::string kInviteMedia =
    "<content><audio-send><media-trans-protocol>1</media-trans-protocol><encoding>8</encoding>"
    "<ip-address>10.0.0.5</ip-address><port>7000</port><bitrate>64</bitrate></audio-send>"
    "<audio-receive><port>7004</port></audio-receive>"
    "<video-receive><encoding>96</encoding><port>7002</port></video-receive>"
    "<video-send><ip-address>10.0.0.5</ip-address><frame-rate>25</frame-rate><media-format>2</media-format>"
    "</video-send></content>";
const std::string kAnswerMedia =
    "<content><audio-send><port>7100</port></audio-send><video-send><encoding>97</encoding><port>7102</port>"
    "</video-send></content>";
const std::string kRinging =
    "<content><msg-info><max-ring-time>30</max-ring-time><max-leave-time>20</max-leave-time>"
    "<max-talk-time>120</max-talk-time><media-save-flag>1</media-save-flag></msg-info>"
    "<audio-send><port>7100</port></audio-send></content>";
// Devices write an unset limit and an unsigned member of all ones as -1.
const std::string kRingingWithoutLimit =
    "<content><msg-info><max-ring-time>-1</max-ring-time></msg-info>"
    "<audio-send><encoding>-1</encoding><port>7100</port></audio-send></content>";

// Header words 1 and 2 name the call ("12" in the body).
Bytes CallDatagram(uint32_t code, uint32_t token, uint16_t status, const std::string& body) {
    Bytes bytes = Message(code, 7, token, status, body);
    bytes[15] = 1;
    bytes[19] = 2;
    return bytes;
}

// What the other party receives: the same bytes under its own token.
Bytes Under(Bytes datagram, uint32_t token) {
    for (int i = 0; i < 4; ++i)
        datagram[24 + i] = static_cast<uint8_t>(token >> (24 - 8 * i));
    return datagram;
}

// ---- Three registered devices --------------------------------------------------------------

class CallRelay : public RunningStack {
protected:
    struct Device {
        ScriptedPeer peer;
        uint32_t connId = 0;
        uint32_t token = 0;
    };

    void SetUp() override {
        RunningStack::SetUp();
        if (HasFatalFailure()) return;
        // No keep-alive or request time-out falls inside a test.
        QD_KeepAliveInfo slow{60000, 3, 60000};
        stack.SetKeepAliveInfo(&slow);
        RegisterPeer(o1.peer, 0x34, "O1", &o1.connId, &o1.token);
        RegisterPeer(h1.peer, 0x33, "H1", &h1.connId, &h1.token);
        RegisterPeer(h2.peer, 0x33, "H2", &h2.connId, &h2.token);
    }

    // The host's next call event, which must come from this device.
    QD_EventRecord NextCallEvent(const Device& from) {
        SeenEvent seen{};
        EXPECT_TRUE(events.Wait(QD_EVENT_CALL, &seen));
        EXPECT_EQ(seen.connId, from.connId);
        EXPECT_EQ(seen.seq, 0u);
        EXPECT_EQ(seen.instanceId, 1u);
        return seen.record;
    }

    // The host answers every call event with this; named is written as the
    // target connection first.
    void HostAnswers(uint32_t answer, std::function<uint32_t()> named = nullptr) {
        events.SetAnswer([answer, named](QD_EventRecord& record) {
            if (record.head.eventClass == QD_EVENT_CALL && named) record.common.targetConnId = named();
            return record.head.eventClass == QD_EVENT_CALL ? answer : 0u;
        });
    }

    static bool Silent(ScriptedPeer& peer) { return peer.Receive(100).empty(); }

    Device o1, h1, h2;
};

// The parties of the call as the host is shown them, display names too.
void ExpectParties(const QD_EventRecord& event, const char* from, const char* to) {
    EXPECT_STREQ(event.callResult.from.deviceId, from);
    EXPECT_STREQ(event.callResult.to.deviceId, to);
    auto name = [](const std::string& id) { return id == "O1" ? "Gate" : id == "H1" ? "Hall" : ""; };
    EXPECT_STREQ(event.callResult.from.displayName, name(from));
    EXPECT_STREQ(event.callResult.to.displayName, name(to));
}

// ---- A whole call ------------------------------------------------------------------------------

// Bodies of the relays beside the call, in the same form.
namespace wire = qds::relay::test;

TEST_F(CallRelay, WholeCallsPassBetweenTheDevicesUnderEachOnesToken) {
    struct Step {
        const char* what;
        Device* sender;
        uint32_t code;
        uint16_t status;
        std::string body;
        uint32_t kind;
        Device* receiver;
        std::function<void(const QD_EventRecord&)> check;
    };
    const Step steps[] = {
        {"invite", &o1, 0x34330801, 0, CallBody("qdo to qdh Invite request", kInviteMedia), QD_CALL_INVITE, &h1,
         [](const QD_EventRecord& e) {
             const QD_EventCallMedia& m = e.callMedia;
             EXPECT_EQ(m.videoReceive.encoding, 96u);
             EXPECT_EQ(m.videoReceive.port, 7002);
             EXPECT_EQ(m.videoSend.mediaFormat, 2u);
             EXPECT_EQ(m.videoSend.frameRate, 25u);
             EXPECT_STREQ(m.videoSend.ipAddress, "10.0.0.5");
             EXPECT_EQ(m.audioReceive.port, 7004);
             EXPECT_EQ(m.audioSend.encoding, 8u);
             EXPECT_EQ(m.audioSend.bitrate, 64u);
             EXPECT_EQ(m.audioSend.transProtocol, 1u);
             EXPECT_STREQ(m.audioSend.ipAddress, "10.0.0.5");
             EXPECT_EQ(m.audioSend.port, 7000);
             EXPECT_EQ(m.from.endType, 52);
             EXPECT_STREQ(m.from.displayName, "Gate");
             EXPECT_STREQ(m.from.host, "10.0.0.5");
             EXPECT_EQ(m.to.endType, 51);
         }},
        {"ringing", &h1, 0x33340802, 180, CallBody("qdh to qdo Invite response", kRinging), QD_CALL_RINGING, &o1,
         [](const QD_EventRecord& e) {
             EXPECT_EQ(e.callRinging.limits.maxRingTime, 30u);
             EXPECT_EQ(e.callRinging.limits.maxLeaveTime, 20u);
             EXPECT_EQ(e.callRinging.limits.maxTalkTime, 120u);
             EXPECT_EQ(e.callRinging.limits.mediaSaveFlag, 1u);
             // Its streams are passed on, not shown.
             for (int at = 16; at < 224; ++at)
                 ASSERT_EQ(e.raw[at], 0) << at;
         }},
        {"answer", &h1, 0x33340802, 200, CallBody("qdh to qdo Invite response", kAnswerMedia), QD_CALL_ANSWERED, &o1,
         [](const QD_EventRecord& e) {
             EXPECT_EQ(e.callMedia.videoSend.encoding, 97u);
             EXPECT_EQ(e.callMedia.videoSend.port, 7102);
             EXPECT_EQ(e.callMedia.audioSend.port, 7100);
             EXPECT_EQ(e.callMedia.videoReceive.port, 0);
         }},
        {"ack", &o1, 0x34330803, 0, CallBody("qdo to qdh ack"), QD_CALL_ACK, &h1, nullptr},
        // Inside the call the "from" party's connection gets the message
        // unless it sent it.
        {"preview", &h1, 0x33340804, 0, CallBody("qdh to qdo preview request"), QD_CALL_PREVIEW, &o1, nullptr},
        {"preview answer", &o1, 0x34330805, 0, CallBody("qdo to qdh preview response"), QD_CALL_PREVIEW_RSP, &h1,
         nullptr},
        {"heartbeat", &o1, 0x3433080C, 0, CallBody("qdo to qdh unknown"), QD_CALL_HEARTBEAT, &h1, nullptr},
        {"heartbeat answer", &h1, 0x3334080D, 0, CallBody("qdh to qdo unknown"), QD_CALL_HEARTBEAT_RSP, &o1, nullptr},
        {"bye from the called", &h1, 0x3334080A, 0, CallBody("qdh to qdo Bye request"), QD_CALL_BYE, &o1,
         [](const QD_EventRecord& e) { EXPECT_EQ(e.callResult.result, 0); }},
        {"bye answer", &o1, 0x3433080B, 0, CallBody("qdo to qdh Bye response"), QD_CALL_BYE_RSP, &h1, nullptr},
        // A call given up while ringing.
        {"invite again", &o1, 0x34330801, 0, CallBody("qdo to qdh Invite request", kInviteMedia), QD_CALL_INVITE, &h1,
         nullptr},
        {"ringing without a limit", &h1, 0x33340802, 180, CallBody("qdh to qdo Invite response", kRingingWithoutLimit),
         QD_CALL_RINGING, &o1,
         [](const QD_EventRecord& e) {
             EXPECT_EQ(e.callRinging.limits.maxRingTime, 4294967295u);
             EXPECT_EQ(e.callRinging.limits.maxTalkTime, 0u);
         }},
        {"cancel", &o1, 0x34330808, 0,
         WireBody("CANCEL", "QDO_TO_QDH_CANCEL_REQ", "<content><del-leave-msg>1</del-leave-msg></content>"),
         QD_CALL_CANCEL, &h1, [](const QD_EventRecord& e) { EXPECT_EQ(e.callCancel.delLeaveMsg, 1); }},
        {"cancel answer", &h1, 0x33340809, 0, CallBody("qdh to qdo Cancel response"), QD_CALL_CANCEL_RSP, &o1, nullptr},
        // A message left, then the caller hangs up.
        {"leave a message", &o1, 0x34330806, 0, CallBody("qdo to qdh leave word request"), QD_CALL_LEAVE_MSG, &h1,
         [](const QD_EventRecord& e) {
             for (int at = 16; at < 3448; ++at)
                 ASSERT_EQ(e.raw[at], 0) << at;
         }},
        {"leave answer", &h1, 0x33340807, 0, CallBody("qdh to qdo leave word response"), QD_CALL_LEAVE_MSG_RSP, &o1,
         nullptr},
        {"bye from the caller", &o1, 0x3433080A, 0, CallBody("qdo to qdh Bye request"), QD_CALL_BYE, &h1, nullptr},
        {"bye answer", &h1, 0x3334080B, 0, CallBody("qdh to qdo Bye response"), QD_CALL_BYE_RSP, &o1, nullptr},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const Bytes sent = CallDatagram(step.code, step.sender->token, step.status, step.body);
        step.sender->peer.SendTo(port, sent);
        const QD_EventRecord event = NextCallEvent(*step.sender);
        EXPECT_EQ(event.head.kind, step.kind);
        EXPECT_EQ(event.common.targetConnId, 0u);
        ExpectParties(event, "O1", "H1");
        if (step.check) step.check(event);
        EXPECT_EQ(step.receiver->peer.Receive(), Under(sent, step.receiver->token));
    }
    EXPECT_TRUE(Silent(o1.peer));
    EXPECT_TRUE(Silent(h1.peer));
    EXPECT_TRUE(Silent(h2.peer));
}

// The called unit opens the caller's door while they talk: the unlock passes
// both ways beside the call, and the call goes on to its end.
TEST_F(CallRelay, UnlockInTheMiddleOfAnAnsweredCallPassesAndTheCallEnds) {
    const auto relay = [&](const char* what, Device& sender, uint32_t code, uint16_t status, const std::string& body,
                           uint32_t kind, Device& receiver) {
        SCOPED_TRACE(what);
        const Bytes sent = CallDatagram(code, sender.token, status, body);
        sender.peer.SendTo(port, sent);
        EXPECT_EQ(NextCallEvent(sender).head.kind, kind);
        EXPECT_EQ(receiver.peer.Receive(), Under(sent, receiver.token));
    };
    relay("invite", o1, 0x34330801, 0, CallBody("qdo to qdh Invite request", kInviteMedia), QD_CALL_INVITE, h1);
    relay("answer", h1, 0x33340802, 200, CallBody("qdh to qdo Invite response", kAnswerMedia), QD_CALL_ANSWERED, o1);
    relay("ack", o1, 0x34330803, 0, CallBody("qdo to qdh ack"), QD_CALL_ACK, h1);

    const std::string parties = wire::Party("from", "H1", 0x33) + wire::Party("to", "O1", 0x34);
    const Bytes request = Message(0x33340301, 8, h1.token, 0,
                                  wire::Doc(wire::Header("Control", "qdh to qdo unlock request", 8, parties)));
    h1.peer.SendTo(port, request);
    SeenEvent seen{};
    ASSERT_TRUE(events.Wait(QD_EVENT_UNLOCK, &seen, QD_UNLOCK_REQ));
    EXPECT_EQ(seen.connId, h1.connId);
    EXPECT_EQ(seen.record.relay.targetConnId, 0u);
    EXPECT_STREQ(seen.record.relay.from.deviceId, "H1");
    EXPECT_STREQ(seen.record.relay.to.deviceId, "O1");
    EXPECT_EQ(o1.peer.Receive(), Under(request, o1.token));
    EXPECT_EQ(h1.peer.Receive(), Message(0x34330302, 8, h1.token, 100,
                                         wire::Doc(wire::Header("Control", "qdo to qdh unlock response", 8, parties),
                                                   wire::Ret(100, "Trying"))));
    const Bytes opened =
        Message(0x34330302, 8, o1.token, 200,
                wire::Doc(wire::Header("Control", "qdo to qdh unlock response", 8, parties), wire::Ret(200, "OK")));
    o1.peer.SendTo(port, opened);
    ASSERT_TRUE(events.Wait(QD_EVENT_UNLOCK, &seen, QD_UNLOCK_RSP));
    EXPECT_EQ(seen.connId, o1.connId);
    EXPECT_EQ(h1.peer.Receive(), Under(opened, h1.token));

    relay("bye", h1, 0x3334080A, 0, CallBody("qdh to qdo Bye request"), QD_CALL_BYE, o1);
    relay("bye answer", o1, 0x3433080B, 0, CallBody("qdo to qdh Bye response"), QD_CALL_BYE_RSP, h1);
    EXPECT_EQ(events.Count(), 0u);
    EXPECT_TRUE(Silent(o1.peer));
    EXPECT_TRUE(Silent(h1.peer));
    EXPECT_TRUE(Silent(h2.peer));
}

TEST_F(CallRelay, EveryAnswerToAnInvitationIsShownAndPassedOn) {
    const struct {
        uint16_t status;
        uint32_t kind;
        int32_t result;
    } cases[] = {
        // Other provisional answers are shown as ringing, without limits.
        {100, QD_CALL_RINGING, 0},
        {183, QD_CALL_RINGING, 0},
        // From 300 on an answer is a failure.
        {300, QD_CALL_INVITE_FAILED, QD_CALL_FAILED_OTHER},
        {486, QD_CALL_INVITE_FAILED, QD_CALL_FAILED_OTHER},
        {801, QD_CALL_INVITE_FAILED, QD_CALL_FAILED_801},
        {802, QD_CALL_INVITE_FAILED, QD_CALL_FAILED_802},
        {803, QD_CALL_INVITE_FAILED, QD_CALL_FAILED_803},
        {804, QD_CALL_INVITE_FAILED, QD_CALL_FAILED_804},
        {805, QD_CALL_INVITE_FAILED, QD_CALL_FAILED_805},
        {806, QD_CALL_INVITE_FAILED, QD_CALL_FAILED_806},
        {807, QD_CALL_INVITE_FAILED, QD_CALL_FAILED_807},
        {808, QD_CALL_INVITE_FAILED, QD_CALL_FAILED_OTHER},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        const Bytes sent =
            CallDatagram(0x33340802, h1.token, c.status, CallBody("qdh to qdo Invite response", "<content/>"));
        h1.peer.SendTo(port, sent);
        const QD_EventRecord event = NextCallEvent(h1);
        EXPECT_EQ(event.head.kind, c.kind);
        EXPECT_EQ(event.callResult.result, c.result);
        for (int at = 20; at < 3448; ++at)
            ASSERT_EQ(event.raw[at], 0) << at;
        EXPECT_EQ(o1.peer.Receive(), Under(sent, o1.token));
    }
}

// The body names the call by the header's two words as unsigned decimals,
// the first word's digits first; words of 2^31 and above are no negatives.
TEST_F(CallRelay, CallIdWordsOfTheTopHalfPassAsUnsignedDigits) {
    std::string body = CallBody("qdo to qdh Invite request", kInviteMedia);
    const std::string twelve = "<call-id>12</call-id>";
    body.replace(body.find(twelve), twelve.size(), "<call-id>42949672952147483648</call-id>");
    const Bytes sent = wire::WithCallId(CallDatagram(0x34330801, o1.token, 0, body), 0xFFFFFFFFu, 0x80000000u);
    o1.peer.SendTo(port, sent);
    EXPECT_EQ(NextCallEvent(o1).head.kind, QD_CALL_INVITE);
    EXPECT_EQ(h1.peer.Receive(), Under(sent, h1.token));
}

// ---- The host's say ----------------------------------------------------------------------------

TEST_F(CallRelay, HostRefusesOrChoosesTheTarget) {
    const uint32_t missing = 0x7FFFFF00;
    const std::string invite = CallBody("qdo to qdh Invite request", "<content/>");
    const struct {
        const char* what;
        uint32_t answer;
        std::function<uint32_t()> named;
        Device* sender;
        uint32_t code;
        std::string body;
        Device* receiver; // null: dropped, with this line
        const char* line;
    } cases[] = {
        {"refused", 1, nullptr, &o1, 0x34330801, invite, nullptr,
         "CQDStack::TransferCallMsg() : [INVITE req]refused. msg 875759617 from O1 to H1 call sessionId 12."},
        {"another device", 0, [&] { return h2.connId; }, &o1, 0x34330801, invite, &h2, nullptr},
        // One-way messages may go back to where they came from.
        {"the sender, invite", 0, [&] { return o1.connId; }, &o1, 0x34330801, invite, &o1, nullptr},
        {"the sender, cancel answer", 0, [&] { return h1.connId; }, &h1, 0x33340809,
         CallBody("qdh to qdo Cancel response"), &h1, nullptr},
        // Messages inside a call go to the other party instead.
        {"the sender, bye", 0, [&] { return o1.connId; }, &o1, 0x3433080A, CallBody("qdo to qdh Bye request"), &h1,
         nullptr},
        {"the sender, leave answer", 0, [&] { return o1.connId; }, &o1, 0x34330807,
         CallBody("qdo to qdh leave word response"), &h1, nullptr},
        {"no such connection, invite", 0, [&] { return missing; }, &o1, 0x34330801, invite, nullptr,
         "CQDStack::TransferCallMsg() : [INVITE req]not find or ivalid status. msg 875759617 from O1 to H1 call "
         "sessionId 12."},
        {"no such connection, preview answer", 0, [&] { return missing; }, &o1, 0x34330805,
         CallBody("qdo to qdh preview response"), &h1, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HostAnswers(c.answer, c.named);
        LogWatch log;
        const Bytes sent = CallDatagram(c.code, c.sender->token, 0, c.body);
        c.sender->peer.SendTo(port, sent);
        NextCallEvent(*c.sender);
        if (c.receiver != nullptr) {
            EXPECT_EQ(c.receiver->peer.Receive(), Under(sent, c.receiver->token));
        } else {
            EXPECT_TRUE(log.Wait(c.line)) << log.Since();
        }
        EXPECT_TRUE(Silent(o1.peer));
        EXPECT_TRUE(Silent(h1.peer));
        EXPECT_TRUE(Silent(h2.peer));
    }
}

TEST_F(CallRelay, HeartbeatPassedOnProvesTheSenderAlive) {
    CQDConnUser* caller = stack.FindConnById(o1.connId);
    ASSERT_NE(caller, nullptr);
    caller->SetKeepAliveCount(2);
    const Bytes sent = CallDatagram(0x3433080C, o1.token, 0, CallBody("qdo to qdh unknown"));

    HostAnswers(1);
    LogWatch log;
    o1.peer.SendTo(port, sent);
    NextCallEvent(o1);
    ASSERT_TRUE(log.Wait("[session heartbeat req]refused."));
    EXPECT_EQ(caller->KeepAliveCount(), 2u);

    HostAnswers(0);
    o1.peer.SendTo(port, sent);
    NextCallEvent(o1);
    EXPECT_EQ(h1.peer.Receive(), Under(sent, h1.token));
    EXPECT_EQ(caller->KeepAliveCount(), 0u);
}

// ---- Targets that cannot take the message --------------------------------------------------------

TEST_F(CallRelay, MissingOrUnregisteredTargetsDropTheMessage) {
    // H3 asked to register and was refused: its connection is idle.
    ScriptedPeer refused;
    events.SetAnswer([](QD_EventRecord& record) { return record.head.eventClass == 2 ? 1u : 0u; });
    refused.SendTo(port, Message(0x33350201, 1, 0, 0,
                                 "<?xml version=\"1.0\" ?><qd_msg><header/><content><ua-type>51</ua-type>"
                                 "<device-id>H3</device-id></content></qd_msg>"));
    ASSERT_TRUE(events.Wait(QD_EVENT_REGISTER_REQUEST, nullptr));
    const Bytes refusal = refused.Receive();
    ASSERT_GE(refusal.size(), 32u);
    ASSERT_NE(refusal[29], 200);
    // S1 is registered to and has not answered yet.
    ScriptedPeer silent;
    const QD_RegisterInfo info = RegistrarToRegistrar(silent.Port());
    uint32_t connecting = 0;
    ASSERT_EQ(stack.Register(&connecting, &info), 0u);
    ASSERT_GE(silent.Receive().size(), 32u); // the register request
    events.SetAnswer(nullptr);

    const struct {
        const char* what;
        Device* sender;
        uint32_t code;
        uint16_t status;
        std::string body;
        Device* receiver; // null: dropped, with this line
        const char* line;
    } cases[] = {
        {"no device", &o1, 0x34330801, 0, CallBody("qdo to qdh Invite request", "<content/>", "O1", "H9"), nullptr,
         "CQDStack::TransferCallMsg() : [INVITE req]not find or ivalid status. msg 875759617 from O1 to H9 call "
         "sessionId 12."},
        {"refused device", &o1, 0x34330801, 0, CallBody("qdo to qdh Invite request", "<content/>", "O1", "H3"), nullptr,
         "[INVITE req]not find or ivalid status. msg 875759617 from O1 to H3 "},
        {"registering device", &o1, 0x34330801, 0, CallBody("qdo to qdh Invite request", "<content/>", "O1", "S1"),
         nullptr, "[INVITE req]not find or ivalid status. msg 875759617 from O1 to S1 "},
        {"preview of no device", &h1, 0x33340804, 0, CallBody("qdh to qdo preview request", "", "O9", "H1"), nullptr,
         "CQDStack::TransferCallMsg() : [PREVIEW req]not find or ivalid status. msg 859047940 from O9 to H1 call "
         "sessionId 12."},
        // A preview answer tries the "to" party next.
        {"preview answer of no device", &h1, 0x33340805, 0, CallBody("qdh to qdo preview response", "", "O9", "O1"),
         &o1, nullptr},
        {"answer of no device", &h1, 0x33340802, 183, CallBody("qdh to qdo Invite response", "<content/>", "O9", "H1"),
         nullptr,
         "CQDStack::TransferCallMsg() : [INVITE rsp]not find or ivalid status. msg 859047938 from O9 to H1 call "
         "sessionId 12 RspCode 183."},
        // A leave-message answer has the "to" party only for a "from" that
        // is its own sender; a "from" with no connection drops it.
        {"leave answer of no device", &h1, 0x33340807, 0, CallBody("qdh to qdo leave word response", "", "O9", "O1"),
         nullptr,
         "CQDStack::TransferCallMsg() : [LEAVEMSG rsp]not find or ivalid status. msg 859047943 from O9 to O1 call "
         "sessionId 12."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LogWatch log;
        const Bytes sent = CallDatagram(c.code, c.sender->token, c.status, c.body);
        c.sender->peer.SendTo(port, sent);
        NextCallEvent(*c.sender);
        if (c.receiver != nullptr) {
            EXPECT_EQ(c.receiver->peer.Receive(), Under(sent, c.receiver->token));
        } else {
            EXPECT_TRUE(log.Wait(c.line)) << log.Since();
        }
        EXPECT_TRUE(Silent(refused));
        EXPECT_TRUE(Silent(silent));
        EXPECT_TRUE(Silent(h1.peer));
        EXPECT_TRUE(Silent(o1.peer));
    }
}

// ---- Senders that may not speak ------------------------------------------------------------------

TEST_F(CallRelay, OnlyARegisteredSenderUnderItsTokenIsHeard) {
    ScriptedPeer silent;
    QD_RegisterInfo info{};
    info.uaType = QD_ROLE_QDS;
    info.peerRole = QD_ROLE_QDO;
    std::strcpy(info.peerAddress, "127.0.0.1");
    std::strcpy(info.peerDeviceId, "S1");
    info.peerPort = silent.Port();
    uint32_t connecting = 0;
    ASSERT_EQ(stack.Register(&connecting, &info), 0u);
    ASSERT_GE(silent.Receive().size(), 32u);
    const uint16_t registeringPort = silent.FromPort();

    const Bytes invite = CallDatagram(0x34330801, 0, 0, CallBody("qdo to qdh Invite request", "<content/>"));
    const struct {
        const char* what;
        std::function<void()> send;
        const char* line;
    } cases[] = {
        {"wrong token", [&] { o1.peer.SendTo(port, Under(invite, o1.token + 1)); },
         "CQDStack::TransferCallMsg() : [INVITE req]invalid auth. msg 875759617 from O1 to H1 call sessionId 12."},
        {"no token", [&] { o1.peer.SendTo(port, invite); }, "[INVITE req]invalid auth. msg 875759617 from O1 "},
        // A device that this side is still registering to has no token to
        // give; it is not registered either.
        {"not registered", [&] { silent.SendTo(registeringPort, invite); },
         "CQDStack::TransferCallMsg() : [INVITE req]invalid status. msg 875759617 from O1 to H1 call sessionId 12."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LogWatch log;
        c.send();
        EXPECT_TRUE(log.Wait(c.line)) << log.Since();
        EXPECT_EQ(events.Count(), 0u); // the host never heard of it
        EXPECT_TRUE(Silent(h1.peer));
    }
}

TEST_F(CallRelay, BodiesThatDoNotDecodeAreDropped) {
    const struct {
        uint32_t code;
        std::string body;
        const char* line;
    } cases[] = {
        {0x34330801, "<?xml version=\"1.0\" ?><qd_msg><header><from>",
         "CQDStack::DispatchDataBlock() : decode call msg failed. msg=875759617 ip=127.0.0.1port="},
        {0x3433080E, CallBody("qdo to qdh unknown"), "CQDStack::DecodeMsgEx() : Unknown Call Msg."},
        {0x34330800, CallBody("qdo to qdh unknown"),
         "CQDStack::DispatchDataBlock() : decode call msg failed. msg=875759616 ip=127.0.0.1port="},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        LogWatch log;
        o1.peer.SendTo(port, CallDatagram(c.code, o1.token, 0, c.body));
        EXPECT_TRUE(log.Wait(c.line)) << log.Since();
        EXPECT_EQ(events.Count(), 0u);
        EXPECT_TRUE(Silent(h1.peer));
    }
}

// ---- Results ---------------------------------------------------------------------------------------

TEST_F(CallRelay, TransferResults) {
    CQDConnUser* caller = stack.FindConnById(o1.connId);
    CQDConnUser* called = stack.FindConnById(h1.connId);
    ASSERT_NE(caller, nullptr);
    ASSERT_NE(called, nullptr);
    auto message = [&](uint32_t code, uint32_t token) {
        CQDCallAckMsg msg;
        msg.m_nMsgType = code;
        msg.m_nSessionToken = token;
        std::strcpy(msg.m_from.deviceId, "O1");
        std::strcpy(msg.m_to.deviceId, "H1");
        return msg;
    };
    CQDCallAckMsg sent = message(0x34330803, o1.token);
    EXPECT_EQ(stack.TransferCallMsg(&sent, caller), 0);
    EXPECT_EQ(sent.m_nSessionToken, h1.token);
    EXPECT_GE(h1.peer.Receive().size(), 32u);
    CQDCallAckMsg noTarget = message(0x3433080A, o1.token);
    std::strcpy(noTarget.m_to.deviceId, "H9");
    EXPECT_EQ(stack.TransferCallMsg(&noTarget, caller), 0);
    CQDCallAckMsg wrongToken = message(0x34330803, o1.token + 1);
    EXPECT_EQ(stack.TransferCallMsg(&wrongToken, caller), -1);
    CQDCallAckMsg notCall = message(0x3433080E, o1.token);
    EXPECT_EQ(stack.TransferCallMsg(&notCall, caller), 0);
    HostAnswers(1);
    CQDCallAckMsg refused = message(0x34330803, o1.token);
    EXPECT_EQ(stack.TransferCallMsg(&refused, caller), -1);
    HostAnswers(0);

    // A send that fails: the heartbeat's answer is waited for by no one.
    called->SetSocket(qds::platform::kInvalidSocket, 0);
    LogWatch log;
    CQDCallAckMsg heartbeat = message(0x3433080C, o1.token);
    EXPECT_EQ(stack.TransferCallMsg(&heartbeat, caller), -1);
    CQDCallAckMsg heartbeatAnswer = message(0x3433080D, o1.token);
    EXPECT_EQ(stack.TransferCallMsg(&heartbeatAnswer, caller), 0);
    const std::string lines = log.Since();
    EXPECT_NE(lines.find("[session heartbeat req]refused. msg 875759628 from O1 to H1 call sessionId 00."),
              std::string::npos)
        << lines;
    EXPECT_EQ(lines.find("[session heartbeat rsp]"), std::string::npos) << lines;
}

// ---- Call-session records ------------------------------------------------------------------------

TEST(CallRecords, AConnectionDropsItsOwnRecordsAndNoOthers) {
    CQDStack stack(1);
    CQDConnUser mine(&stack);
    CQDConnUser other(&stack);
    auto add = [&](CQDConnUser* owner, uint32_t callId, int timers) {
        auto call = std::unique_ptr<CQDCall, CQDStack::CallRecordDeleter>(new CQDCall(&stack, owner));
        call->m_nCallId = call->m_nCallIdPrefix = callId;
        call->m_nState = 5;
        call->m_area[0] = 1;
        for (int i = 0; i < timers; ++i) {
            call->m_tidTimers[2 * i] = static_cast<uint32_t>(stack.m_TimerQueue.Schedule(
                60000, 0, [](int32_t, void*) {}, call.get()));
        }
        std::lock_guard<std::mutex> hold(stack.m_csCall);
        stack.m_lstCall.push_back(std::move(call));
    };
    add(&mine, 11, 2);
    add(&other, 21, 1);
    add(&mine, 12, 3);
    ASSERT_EQ(stack.m_TimerQueue.Count(), 6u);

    LogWatch log;
    stack.InitCallStatus(&mine);
    ASSERT_EQ(stack.m_lstCall.size(), 1u);
    EXPECT_EQ(stack.m_lstCall.front()->m_pConn, &other);
    EXPECT_EQ(stack.m_lstCall.front()->m_nCallId, 21u);
    EXPECT_EQ(stack.m_TimerQueue.Count(), 1u);
    const std::string lines = log.Since();
    std::size_t at = 0;
    for (const char* line : {"CQDStack::InitCallStatus.", "CQDStack::InitCallStatus,delete call,callId:11",
                             "~CQDCall()::release CQDCall object OK.", "CQDStack::InitCallStatus,delete call,callId:12",
                             "~CQDCall()::release CQDCall object OK."}) {
        at = lines.find(line, at);
        ASSERT_NE(at, std::string::npos) << line << "\n" << lines;
        ++at;
    }
    EXPECT_EQ(lines.find("callId:21"), std::string::npos);

    // A new connection asks for its own records to go: none, and the
    // others stay.
    LogWatch later;
    CQDConnUser fresh(&stack);
    EXPECT_NE(later.Since().find("CQDStack::InitCallStatus."), std::string::npos);
    EXPECT_EQ(stack.m_lstCall.size(), 1u);
}

TEST(CallRecords, ReleaseCancelsTheTimersAndClearsTheState) {
    CQDStack stack(1);
    CQDCall call(&stack, nullptr);
    call.m_tidTimers[0] = static_cast<uint32_t>(stack.m_TimerQueue.Schedule(
        60000, 0, [](int32_t, void*) {}, &call));
    call.m_tidTimers[6] = static_cast<uint32_t>(stack.m_TimerQueue.Schedule(
        60000, 0, [](int32_t, void*) {}, &call));
    call.m_nCallId = 9;
    call.m_nStateWords[2] = 7;
    call.m_area[137] = 3;
    call.Release();
    EXPECT_EQ(stack.m_TimerQueue.Count(), 0u);
    EXPECT_EQ(call.m_tidTimers[0], 0u);
    EXPECT_EQ(call.m_tidTimers[6], 0u);
    EXPECT_EQ(call.m_nCallId, 0u);
    EXPECT_EQ(call.m_nStateWords[2], 0u);
    EXPECT_EQ(call.m_area[137], 0);
    EXPECT_EQ(call.m_pStack, &stack);
}

} // namespace
} // namespace qds::stack::test
