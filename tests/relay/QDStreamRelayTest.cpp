// Devices on TCP streams: a message whose bytes come in two segments, a
// message longer than a slow reader's socket takes at once, and requests
// and answers whose other party leaves while the host is asked.
#include <qds/QDApi.h>

#include <memory>
#include <string>
#include <vector>

#include "relay/RelayTestSupport.h"
#include "stack/ConnUserTestSupport.h"
#include "stack/StackProbe.h"

namespace qds::relay::test {
namespace {

class StreamRelay : public RelayStack {
protected:
    StreamRelay() { transport = CQDGeneral::kTransportTcp; }
};

// The stream pauses inside the message until the instance holds its first
// segment; the message then goes on once, whole, and nothing else does.
TEST_F(StreamRelay, AMessageInTwoSegmentsIsHandedOnOnceWhole) {
    const struct {
        const char* where;
        std::size_t cut;
    } cases[] = {{"inside the header", 20}, {"at the end of the header", 32}, {"inside the body", 132}};
    uint32_t cseq = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        ++cseq;
        const Bytes unlock = Message(Code(kQdc, kQdo, 3, 1), cseq, qdc.token, 0,
                                     Doc(Header("Control", "qdc to qdo unlock request", cseq,
                                                Party("from", "C1", kQdc) + Party("to", "O1", kQdo))));
        ASSERT_GT(unlock.size(), c.cut);
        Send(qdc, Bytes(unlock.begin(), unlock.begin() + static_cast<std::ptrdiff_t>(c.cut)));
        const net::SocketHandle socket = Conn(qdc).m_sock.load();
        ASSERT_TRUE(Eventually([&] { return CQDStackProbe::StreamBytesHeld(stack, socket) == c.cut; }));
        Send(qdc, Bytes(unlock.begin() + static_cast<std::ptrdiff_t>(c.cut), unlock.end()));

        EXPECT_EQ(Next(qdo), WithToken(unlock, qdo.token));
        EXPECT_EQ(WordAt(Next(qdc), 20), cseq); // its answer "Trying"
        SeenEvent seen{};
        ASSERT_TRUE(events.Wait(QD_EVENT_UNLOCK, &seen));
        EXPECT_EQ(seen.connId, qdc.connId);
        Settle(qdo);
    }
}

// The instance's socket takes a part of the list and then nothing until the
// device reads: the rest waits, and goes out in order from where the socket
// stopped.
TEST_F(StreamRelay, AListLongerThanASlowReaderTakesArrivesWhole) {
    Device slow;
    Register(slow, kQdh, "H2", 2048);
    std::string cards;
    for (int i = 0; i < 1800; ++i) {
        const std::string n = std::to_string(10000 + i);
        cards += "<authority-info><card-id>CARD" + n + "</card-id><tel-num>139000" + n + "</tel-num></authority-info>";
    }
    // Written as the relay writes it again, so that only the token changes.
    const std::string body =
        Doc(Header("Authority", "qdo to qdh get card response", 8, Party("from", "H2", kQdh) + Party("to", "O1", kQdo)),
            "<content><ret-code>200</ret-code><ret-description>OK</ret-description><start-num>5</start-num>"
            "<read-num>1800</read-num><authority-object>" +
                cards + "</authority-object></content>");
    const std::vector<Bytes> blocks = Blocks(Code(kQdo, kQdh, 7, 4), 8, qdo.token, 200, body);
    ASSERT_GE(blocks.size(), 100u);
    for (const Bytes& block : blocks)
        Send(qdo, block);

    // The device reads only once the instance has had to keep a part back.
    const net::SocketHandle socket = Conn(slow).m_sock.load();
    ASSERT_TRUE(Eventually([&] { return stack.HasQueuedSend(socket); }));
    for (const Bytes& block : blocks)
        ASSERT_EQ(Next(slow), WithToken(block, slow.token)) << "block " << int{block[31]};
    SeenEvent seen{};
    ASSERT_TRUE(events.Wait(QD_EVENT_AUTHORITY, &seen, QD_AUTHORITY_GET_RSP));
    EXPECT_EQ(seen.connId, qdo.connId);
    EXPECT_TRUE(Eventually([&] { return !stack.HasQueuedSend(socket); }));
    Settle(slow);
}

// The requests below go from an indoor unit to a door station.
const std::string kItem =
    "<msg-type>1</msg-type><msg-time>2</msg-time><msg-id>3</msg-id><msg-sender>H1</msg-sender>"
    "<msg-reciever>O1</msg-reciever><msg-resv1>0</msg-resv1><msg-resv2>9</msg-resv2>";
const std::string kOneCard =
    "<content><authority-number>1</authority-number><authority-object><authority-info><modify-type>1</modify-type>"
    "<card-id>A1</card-id><tel-num>100</tel-num></authority-info></authority-object></content>";
const std::string kCardRange = "<content><start-num>5</start-num><read-num>45</read-num></content>";
const std::string kResetText = "<content><reset>r</reset></content>";
const std::string kPlace = "<content><ua-type>52</ua-type><device-id>O1</device-id></content>";
const std::string kPublished =
    "<content>" + kItem + "<msg-title>aGVsbG8=</msg-title><msg-content>aGk=</msg-content></content>";
const std::string kConfirmed = "<content>" + kItem + "</content>";

const RelayedKind kUnlock{"door unlock", 3, 1, "Control", "qdh to qdo unlock request", "", QD_EVENT_UNLOCK};
const RelayedKind kCardSet{"card set", 7, 1, "Authority", "qdh to qdo set card request", kOneCard, QD_EVENT_AUTHORITY};
const RelayedKind kCardQuery{"card query",      7, 3, "Authority", "qdh to qdo get card request", kCardRange,
                             QD_EVENT_AUTHORITY};
const RelayedKind kReset{"password reset", 1, 7, "System", "qdh to qdo reset pwd request", kResetText,
                         QD_EVENT_PASSWORD};
const RelayedKind kGrant{"grant", 1, 21, "System", "qdh to qdo grant config request", kPlace, QD_EVENT_GRANT_CONFIG};
const RelayedKind kPublish{"information", 6, 1, "Unknown", "Unknown", kPublished, QD_EVENT_INFO};
const RelayedKind kConfirm{"information confirmed", 6, 3, "Unknown", "Unknown", kConfirmed, QD_EVENT_INFO};
const RelayedKind kMonitorAlive{"monitor keep-alive", 5, 9, "Monitor", "qdh to qdo unknown", "", QD_EVENT_MONITOR};

class StreamRelayLeaving : public StreamRelay {
protected:
    Bytes Request(const RelayedKind& kind, const Device& from, const char* to, uint32_t cseq) {
        const std::string parties = Party("from", from.id.c_str(), kQdh) + Party("to", to, kQdo);
        return Message(
            Code(kQdh, kQdo, kind.category, kind.code), cseq, from.token, 0,
            Doc(Header(kind.method, kind.action, cseq, parties, kind.category == 5 ? "12" : nullptr), kind.content));
    }

    // The sender's request reaches the instance, and while the host is
    // asked about it the leaving device's peer hangs up: its close waits
    // behind the request. Returns once the host has heard both.
    void SendWhileOneLeaves(Device& sender, const Bytes& request, uint32_t eventClass, Device& leaving) {
        // Each gate lives as long as the fixture, so that a callback still
        // in one when a check fails finds it; however this ends, it opens.
        gates.push_back(std::make_unique<Gate>());
        Gate& gate = *gates.back();
        events.SetAnswer([&gate, eventClass](QD_EventRecord& record) {
            if (record.head.eventClass == eventClass) gate.Enter();
            return 0u;
        });
        OpenOnExit release(gate);
        Send(sender, request);
        ASSERT_TRUE(gate.WaitEntered());
        leaving.peer.reset();
        ASSERT_TRUE(Eventually([&] { return CQDStackProbe::WaitingMessages(stack) >= 1; }));
        gate.Open();
        SeenEvent gone{};
        ASSERT_TRUE(events.Wait(QD_EVENT_CONNECTION, &gone, static_cast<uint32_t>(QD_CONNECTION_DISCONNECTED)));
        EXPECT_EQ(gone.connId, leaving.connId);
        ASSERT_TRUE(events.Wait(eventClass, nullptr));
        events.SetAnswer(nullptr);
    }

    std::string Identity(const Device& device) {
        return " deviceid=" + device.id + " ip=127.0.0.1 port=" + std::to_string(device.peer->Port()) +
               " mac=00:11:22:33:44:55.";
    }

    std::vector<std::unique_ptr<Gate>> gates;
};

// The target leaves: the forward finds its stream gone, sends nothing and
// writes the request's own lines; the sender gets no "Trying".
TEST_F(StreamRelayLeaving, ARequestWhoseTargetLeftWhileTheHostWasAskedIsSentToNoOne) {
    const std::string h1 = Identity(qdh);
    const struct {
        const RelayedKind& kind;
        std::vector<std::string> lines; // none for a request whose failed forward writes none
    } cases[] = {
        {kUnlock, {}},
        {kCardSet, {"CQDConnUser::OnSetAuthority_s() : send data failed. from=H1 to=T1."}},
        {kCardQuery, {"CQDConnUser::OnGetAuthority_s() : send data failed. from=H1 to=T1."}},
        {kReset, {"CQDConnUser::OnResetPwd_s() : send data failed. from=H1 to=T1."}},
        {kGrant, {"CQDConnUser::OnGrantConfigReq() : send data failed." + h1}},
        {kPublish,
         {"CQDConnUser::OnInfoPublish() send failed.", "CQDConnUser::OnInfoPublish() : send data failed." + h1}},
        {kConfirm, {"CQDConnUser::OnInfoConfirm() : send data failed." + h1}},
        {kMonitorAlive, {"CQDConnUser::OnMonitorKeepAliveReq_s() send failed."}},
    };
    uint32_t cseq = 40;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind.name);
        Device target;
        Register(target, kQdo, "T1");
        ASSERT_NO_FATAL_FAILURE(SendWhileOneLeaves(qdh, Request(c.kind, qdh, "T1", ++cseq), c.kind.eventClass, target));
        for (const std::string& line : c.lines)
            EXPECT_TRUE(Logged(line));
        Settle(qdo);
        EXPECT_TRUE(Silent(qdh));
    }
}

// The sender leaves: the request still reaches its target, and the answer
// the sender would have had is sent to no one, with its line.
TEST_F(StreamRelayLeaving, ARequestWhoseSenderLeftWhileTheHostWasAskedStillGoesOn) {
    const struct {
        const RelayedKind& kind;
        uint32_t cseq;
        const char* line; // the failed "Trying"
        bool senderNamed; // the sender's identity follows
    } cases[] = {
        {kUnlock, 61, "CQDUnlock::OnUnlockReq_s() : send failed. from H2 to O1 unlock id 61.", false},
        {kCardSet, 62, "CQDConnUser::OnSetAuthority_s() : send trying data failed. from=H2 to=O1.", false},
        {kCardQuery, 63, "CQDConnUser::OnGetAuthority_s() : send trying data failed. from=H2 to=O1.", false},
        {kReset, 64, "CQDConnUser::OnResetPwd_s() : send trying data failed. from=H2 to=O1.", false},
        {kGrant, 65, "CQDConnUser::OnGrantConfigReq() : send data failed.", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind.name);
        Device sender;
        Register(sender, kQdh, "H2");
        const std::string identity = Identity(sender);
        const Bytes request = Request(c.kind, sender, "O1", c.cseq);
        ASSERT_NO_FATAL_FAILURE(SendWhileOneLeaves(sender, request, c.kind.eventClass, sender));
        // Passed on under the target's token (a grant's body written anew).
        const Bytes passed = Next(qdo);
        EXPECT_EQ(WordAt(passed, 8), WordAt(request, 8));
        EXPECT_EQ(WordAt(passed, 20), c.cseq);
        EXPECT_EQ(WordAt(passed, 24), qdo.token);
        EXPECT_TRUE(Logged(c.line + (c.senderNamed ? identity : std::string())));
        Settle(qdo);
    }
}

// The asker leaves while the host hears the answer: the answer is sent to
// no one, with its line.
TEST_F(StreamRelayLeaving, AnAnswerWhoseAskerLeftWhileTheHostHeardItIsSentToNoOne) {
    const std::string ok = Ret(200, "OK");
    const struct {
        RelayedKind kind; // an answer, from the door station to the indoor unit
        std::string line;
    } cases[] = {
        {{"door unlock", 3, 2, "Control", "qdo to qdh unlock response", ok, QD_EVENT_UNLOCK},
         "CQDUnlock::OnUnlockRsp_s() : send failed. from H2 to O1 unlock id 71."},
        {{"card set", 7, 2, "Authority", "qdo to qdh set card response", ok, QD_EVENT_AUTHORITY},
         "CQDConnUser::OnSetAuthorityRsp_s() : send data failed. from=H2 to=O1."},
        {{"card query", 7, 4, "Authority", "qdo to qdh get card response", ok, QD_EVENT_AUTHORITY},
         "CQDConnUser::OnGetAuthorityRsp_s() : send data failed. from=H2 to=O1."},
        {{"password reset", 1, 8, "System", "qdo to qdh reset pwd response", ok, QD_EVENT_PASSWORD},
         "CQDConnUser::OnRestPwdRsp_s() : send data failed. from=H2 to=O1."},
        {{"grant", 1, 22, "System", "qdo to qdh grant config response", ok, QD_EVENT_GRANT_CONFIG},
         "CQDConnUser::OnGrantConfigRsp() : send data failed." + Identity(qdo)},
    };
    uint32_t cseq = 70;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind.name);
        ++cseq;
        Device asker;
        Register(asker, kQdh, "H2");
        const Bytes answer =
            Message(Code(kQdo, kQdh, c.kind.category, c.kind.code), cseq, qdo.token, 200,
                    Doc(Header(c.kind.method, c.kind.action, cseq, Party("from", "H2", kQdh) + Party("to", "O1", kQdo)),
                        c.kind.content));
        ASSERT_NO_FATAL_FAILURE(SendWhileOneLeaves(qdo, answer, c.kind.eventClass, asker));
        EXPECT_TRUE(Logged(c.line));
        Settle(qdo);
    }
}

} // namespace
} // namespace qds::relay::test
