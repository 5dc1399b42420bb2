// Door unlock and event notices between registered devices, and what every
// relay shares: the checks of the sender, the choice of the target, the
// forward under the target's token and the sender's answer.
#include <qds/QDApi.h>

#include "relay/RelayTestSupport.h"

namespace qds::relay::test {
namespace {

using UnlockRelay = RelayStack;

const std::string kHtoO = Party("from", "H1", kQdh) + Party("to", "O1", kQdo);

Bytes UnlockRequest(uint32_t cseq, uint32_t token, const char* to = "O1") {
    return Message(
        Code(kQdh, kQdo, 3, 1), cseq, token, 0,
        Doc(Header("Control", "qdh to qdo unlock request", cseq, Party("from", "H1", kQdh) + Party("to", to, kQdo))));
}

// The sender's answer: the request's cseq and parties, the roles swapped.
Bytes UnlockAnswer(uint32_t cseq, uint32_t token, uint16_t status, const char* text, const char* to = "O1") {
    return Message(
        Code(kQdo, kQdh, 3, 2), cseq, token, status,
        Doc(Header("Control", "qdo to qdh unlock response", cseq, Party("from", "H1", kQdh) + Party("to", to, kQdo)),
            Ret(status, text)));
}

std::string Notice(uint32_t cseq, const std::string& parties) {
    return Doc(Header("Control", "qdh to qdo event request", cseq, parties),
               "<content><msg-type>5</msg-type><msg-id>6</msg-id><msg-time>7</msg-time><msg-sender>H1</msg-sender>"
               "<msg-reciever>O1</msg-reciever><msg-resv1>3</msg-resv1><msg-resv2>YWJj</msg-resv2></content>");
}

TEST_F(UnlockRelay, RequestGoesToTheDoorUnderItsTokenAndTheAnswerComesBack) {
    const Bytes request = UnlockRequest(7, qdh.token);
    Send(qdh, request);
    SeenEvent seen{};
    ASSERT_TRUE(events.Wait(QD_EVENT_UNLOCK, &seen, QD_UNLOCK_REQ));
    EXPECT_EQ(seen.connId, qdh.connId);
    EXPECT_EQ(seen.seq, 0u);
    const QD_EventRelay& unlock = seen.record.relay;
    EXPECT_EQ(unlock.targetConnId, 0u);
    EXPECT_EQ(unlock.from.endType, kQdh);
    EXPECT_STREQ(unlock.from.deviceId, "H1");
    EXPECT_EQ(unlock.to.endType, kQdo);
    EXPECT_STREQ(unlock.to.deviceId, "O1");
    EXPECT_STREQ(unlock.to.host, "");
    EXPECT_EQ(Next(qdo), WithToken(request, qdo.token));
    EXPECT_EQ(Next(qdh), UnlockAnswer(7, qdh.token, 100, "Trying"));

    // The door's answer goes to the device of its from party, unanswered.
    const Bytes answer = Message(Code(kQdo, kQdh, 3, 2), 7, qdo.token, 200,
                                 Doc(Header("Control", "qdo to qdh unlock response", 7, kHtoO), Ret(200, "OK")));
    Send(qdo, answer);
    ASSERT_TRUE(events.Wait(QD_EVENT_UNLOCK, &seen, QD_UNLOCK_RSP));
    EXPECT_EQ(seen.connId, qdo.connId);
    EXPECT_STREQ(seen.record.relay.from.deviceId, "H1");
    EXPECT_EQ(Next(qdh), WithToken(answer, qdh.token));
    Settle(qdo);
}

// A datagram's body is all that follows its header, whatever its bytes 4-7
// claim: the request is read whole and goes on with its true length.
TEST_F(UnlockRelay, ADatagramIsReadFromWhatItHoldsWhateverItsHeaderClaims) {
    const Bytes request = UnlockRequest(7, qdh.token);
    ASSERT_GT(request.size(), 64u);
    const uint32_t body = static_cast<uint32_t>(request.size() - 32);
    for (const uint32_t claim : {body - 40, body + 40}) {
        SCOPED_TRACE(claim);
        Bytes sent = request;
        for (int i = 0; i < 4; ++i)
            sent[4 + i] = static_cast<uint8_t>(claim >> (24 - 8 * i));
        Send(qdh, sent);
        SeenEvent seen{};
        ASSERT_TRUE(events.Wait(QD_EVENT_UNLOCK, &seen, QD_UNLOCK_REQ));
        EXPECT_STREQ(seen.record.relay.to.deviceId, "O1");
        EXPECT_EQ(Next(qdo), WithToken(request, qdo.token));
        EXPECT_EQ(Next(qdh), UnlockAnswer(7, qdh.token, 100, "Trying"));
    }
    Settle(qdo);
}

// The host steers an unlock only through the target: its result never
// stops one, and naming a connection that does not exist does.
TEST_F(UnlockRelay, TheTargetIsTheHostsChoiceOrTheNamedDevice) {
    enum Goes { kToO1, kToC1, kBack, kNowhere };
    constexpr uint32_t kC1 = ~0u; // the host names C1's connection
    struct Case {
        const char* name;
        const char* to;
        uint32_t choice; // the connection the host names
        uint32_t result;
        Goes goes;
        uint16_t status;
        const char* text;
    } cases[] = {
        {"the named device", "O1", 0, 0, kToO1, 100, "Trying"},
        {"a refusal does not stop it", "O1", 0, 1, kToO1, 100, "Trying"},
        {"no such device", "X9", 0, 0, kNowhere, 802, nullptr},
        {"the host's choice", "O1", kC1, 0, kToC1, 100, "Trying"},
        {"back to the sender", "H1", 0, 0, kBack, 100, "Trying"},
        {"a connection that does not exist", "O1", 4242, 0, kNowhere, 802, nullptr},
    };
    uint32_t cseq = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++cseq;
        const uint32_t choice = c.choice == kC1 ? qdc.connId : c.choice;
        events.SetAnswer([&](QD_EventRecord& record) {
            record.relay.targetConnId = choice;
            return c.result;
        });
        const Bytes request = UnlockRequest(cseq, qdh.token, c.to);
        Send(qdh, request);
        ASSERT_TRUE(events.Wait(QD_EVENT_UNLOCK, nullptr, QD_UNLOCK_REQ));
        if (c.goes == kToO1) {
            EXPECT_EQ(Next(qdo), WithToken(request, qdo.token));
        } else if (c.goes == kToC1) {
            EXPECT_EQ(Next(qdc), WithToken(request, qdc.token));
        } else if (c.goes == kBack) {
            EXPECT_EQ(Next(qdh), request);
        }
        EXPECT_EQ(Next(qdh), UnlockAnswer(cseq, qdh.token, c.status, c.text, c.to));
        events.SetAnswer(nullptr);
        Settle(qdo);
    }
    EXPECT_TRUE(Logged("CQDUnlock::OnUnlockReq_s() : peer not find. from H1 to X9 unlock id 13."));
}

// No target is answered 802 with a line, a target that is not registered
// 803 without one.
TEST_F(UnlockRelay, RequestWhoseTargetIsMissingOrUnregisteredIsAnswered) {
    struct Case {
        const char* name;
        bool notice; // else an unlock
        const char* to;
        bool o1Registered;
        uint16_t status;
        const char* line;
    } cases[] = {
        {"unlock of a door not registered", false, "O1", false, 803, nullptr},
        {"notice for no such device", true, "X9", true, 802,
         "CQDEvent::OnEventReq_s() : peer not find. from H1 to X9 envnt id 52."},
        {"notice for a device not registered", true, "O1", false, 803, nullptr},
    };
    uint32_t cseq = 50;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++cseq;
        Conn(qdo).m_nStatus.store(c.o1Registered ? CQDConnUser::kRegistered : CQDConnUser::kRegistering);
        const std::string parties = Party("from", "H1", kQdh) + Party("to", c.to, kQdo);
        if (c.notice) {
            Send(qdh, Message(Code(kQdh, kQdo, 3, 3), cseq, qdh.token, 0, Notice(cseq, parties)));
            EXPECT_EQ(Next(qdh),
                      Message(Code(kQdo, kQdh, 3, 4), cseq, qdh.token, c.status,
                              Doc(Header("Control", "qdo to qdh event response", cseq, parties), Ret(c.status))));
            ASSERT_TRUE(events.Wait(QD_EVENT_NOTICE, nullptr, QD_NOTICE_REQ));
        } else {
            Send(qdh, UnlockRequest(cseq, qdh.token, c.to));
            EXPECT_EQ(Next(qdh), UnlockAnswer(cseq, qdh.token, c.status, nullptr, c.to));
            ASSERT_TRUE(events.Wait(QD_EVENT_UNLOCK, nullptr, QD_UNLOCK_REQ));
        }
        Conn(qdo).m_nStatus.store(CQDConnUser::kRegistered);
        Settle(qdo);
        if (c.line != nullptr) {
            EXPECT_TRUE(Logged(c.line));
        }
    }
}

// Nothing from a device that is not registered, or that does not use its
// session token, reaches the host or another device.
TEST_F(UnlockRelay, MessagesOfAnUnregisteredSenderOrUnderAWrongTokenAreDropped) {
    const Bytes answer = Message(Code(kQdo, kQdh, 3, 2), 0, 0, 200,
                                 Doc(Header("Control", "qdo to qdh unlock response", 0, kHtoO), Ret(200, "OK")));
    auto withCseq = [](Bytes bytes, uint32_t cseq, uint32_t token) {
        if (bytes.size() < 32) return bytes;
        for (int i = 0; i < 4; ++i)
            bytes[20 + i] = static_cast<uint8_t>(cseq >> (24 - 8 * i));
        return WithToken(bytes, token);
    };
    const uint32_t wrong = qdh.token + 1;
    struct Case {
        Bytes message;
        bool registered;
        const char* line;
    } cases[] = {
        {UnlockRequest(21, qdh.token), false,
         "CQDUnlock::OnUnlockReq_s() : invalid status. from H1 to O1 unlock id 21."},
        {UnlockRequest(22, wrong), true, "CQDUnlock::OnUnlockReq_s() : invalid auth. from H1 to O1 unlock id 22."},
        {withCseq(answer, 23, qdh.token), false,
         "CQDUnlock::OnUnlockRsp_s() : invalid status. from H1 to O1 unlock id 23."},
        {Message(Code(kQdh, kQdo, 3, 3), 24, qdh.token, 0, Notice(24, kHtoO)), false,
         "CQDEvent::OnEventReq_s() : invalid status. from H1 to O1 envnt id 24."},
        {Message(Code(kQdh, kQdo, 3, 3), 25, 0, 0, Notice(25, kHtoO)), true,
         "CQDEvent::OnEventReq_s() : invalid auth. from H1 to O1 envnt id 25."},
        // Devices' logs have always named the notice so in this line.
        {Message(Code(kQdo, kQdh, 3, 4), 26, wrong, 200,
                 Doc(Header("Control", "qdo to qdh event response", 26, kHtoO), Ret(200, "OK"))),
         true, "CQDEvent::OnEventRsp_s() : invalid auth. from H1 to O1 unlock id 26."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Conn(qdh).m_nStatus.store(c.registered ? CQDConnUser::kRegistered : CQDConnUser::kRegistering);
        Send(qdh, c.message);
        Settle(qdo);
        EXPECT_TRUE(Silent(qdh));
        EXPECT_TRUE(Logged(c.line));
    }
    Conn(qdh).m_nStatus.store(CQDConnUser::kRegistered);
}

// An answer whose asker has no connection, or one that is not registered,
// goes nowhere and is never answered; each relay logs it in its own words,
// and a monitor answer not at all.
TEST_F(UnlockRelay, AnswerWhoseAskerCannotBeReachedIsDropped) {
    struct Case {
        const char* name;
        uint32_t code; // O1 to H1
        const char* method;
        const char* action;
        std::string content;
        const char* asker; // the answer's from party
        bool h1Registered;
        uint32_t eventClass;
        uint32_t kind;
        std::string line; // empty: nothing is logged
    };
    // The grant's lines name the connection the answer came on.
    const std::string identity =
        " deviceid=O1 ip=127.0.0.1 port=" + std::to_string(qdo.peer->Port()) + " mac=00:11:22:33:44:55.";
    const Case cases[] = {
        {"unlock answer", Code(kQdo, kQdh, 3, 2), "Control", "qdo to qdh unlock response", Ret(200, "OK"), "H1", false,
         QD_EVENT_UNLOCK, QD_UNLOCK_RSP,
         "CQDUnlock::OnUnlockRsp_s() : peer not registered. from H1 to O1 unlock id 31."},
        {"notice answer", Code(kQdo, kQdh, 3, 4), "Control", "qdo to qdh event response", Ret(200, "OK"), "X9", true,
         QD_EVENT_NOTICE, QD_NOTICE_RSP, "CQDEvent::OnEventRsp_s() : not find peer. from X9 to O1 envnt id 32."},
        {"card answer for no such device", Code(kQdo, kQdh, 7, 2), "Authority", "qdo to qdh set card response",
         Ret(200, "OK"), "X9", true, QD_EVENT_AUTHORITY, QD_AUTHORITY_SET_RSP,
         "CQDConnUser::OnSetAuthorityRsp_s() : cannot find peer or peer is not connected. from=X9 to=O1."},
        {"card answer for a device not registered", Code(kQdo, kQdh, 7, 2), "Authority", "qdo to qdh set card response",
         Ret(200, "OK"), "H1", false, QD_EVENT_AUTHORITY, QD_AUTHORITY_SET_RSP,
         "CQDConnUser::OnSetAuthorityRsp_s() : cannot find peer or peer is not connected. from=H1 to=O1."},
        {"grant answer for no such device", Code(kQdo, kQdh, 1, 22), "System", "qdo to qdh grant config response",
         Ret(200, "OK"), "X9", true, QD_EVENT_GRANT_CONFIG, QD_GRANT_CONFIG_RSP,
         "CQDConnUser::OnGrantConfigRsp() : peer not find." + identity},
        {"grant answer for a device not registered", Code(kQdo, kQdh, 1, 22), "System",
         "qdo to qdh grant config response", Ret(200, "OK"), "H1", false, QD_EVENT_GRANT_CONFIG, QD_GRANT_CONFIG_RSP,
         "CQDConnUser::OnGrantConfigRsp() : peer not connected." + identity},
        {"configuration answer for no such device", Code(kQdo, kQdh, 1, 34), "System", "qdo to qdh unknown",
         "<content><type>0</type></content>", "X9", true, QD_EVENT_DEV_CONFIG, QD_DEV_CONFIG_ANSWER,
         "CQDConnUser::OnGetDevConfigRsp() : not find peer. from X9 to O1 trans id 37."},
        {"configuration answer for a device not registered", Code(kQdo, kQdh, 1, 34), "System", "qdo to qdh unknown",
         "<content><type>0</type></content>", "H1", false, QD_EVENT_DEV_CONFIG, QD_DEV_CONFIG_ANSWER,
         "CQDConnUser::OnGetDevConfigRsp() : peer not registered. from H1 to O1 trans id 38."},
        {"talk-back answer", Code(kQdo, kQdh, 5, 6), "Monitor", "qdo to qdh start shout response", "", "X9", true,
         QD_EVENT_MONITOR, QD_MONITOR_SHOUT_START_RSP, ""},
        {"stop answer", Code(kQdo, kQdh, 5, 4), "Monitor", "qdo to qdh stop monitor response", "", "X9", true,
         QD_EVENT_MONITOR, QD_MONITOR_STOP_RSP, ""},
        {"stop talk-back answer", Code(kQdo, kQdh, 5, 8), "Monitor", "qdo to qdh stop shout response", "", "X9", true,
         QD_EVENT_MONITOR, QD_MONITOR_SHOUT_STOP_RSP, ""},
    };
    uint32_t cseq = 30;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++cseq;
        const std::string parties = Party("from", c.asker, kQdh) + Party("to", "O1", kQdo);
        Conn(qdh).m_nStatus.store(c.h1Registered ? CQDConnUser::kRegistered : CQDConnUser::kRegistering);
        Send(qdo, Message(c.code, cseq, qdo.token, 200, Doc(Header(c.method, c.action, cseq, parties), c.content)));
        ASSERT_TRUE(events.Wait(c.eventClass, nullptr, c.kind));
        Settle(qdo);
        Conn(qdh).m_nStatus.store(CQDConnUser::kRegistered);
        EXPECT_TRUE(Silent(qdh));
        EXPECT_TRUE(Silent(qdo));
        EXPECT_TRUE(Silent(qdc));
        if (!c.line.empty()) {
            EXPECT_TRUE(Logged(c.line));
        }
    }
}

using NoticeRelay = RelayStack;

TEST_F(NoticeRelay, NoticeReachesTheHostAndGoesOn) {
    QD_EventBody seen{};
    events.SetAnswer([&](QD_EventRecord& record) {
        if (record.head.eventClass == QD_EVENT_NOTICE && record.notice.content != nullptr)
            seen = *record.notice.content;
        return 1u; // matters only for a notice sent back to its sender
    });
    const Bytes notice = Message(Code(kQdh, kQdo, 3, 3), 9, qdh.token, 0, Notice(9, kHtoO));
    Send(qdh, notice);
    EXPECT_EQ(Next(qdo), WithToken(notice, qdo.token));
    EXPECT_EQ(Next(qdh), Message(Code(kQdo, kQdh, 3, 4), 9, qdh.token, 100,
                                 Doc(Header("Control", "qdo to qdh event response", 9, kHtoO), Ret(100, "Trying"))));
    SeenEvent event{};
    ASSERT_TRUE(events.Wait(QD_EVENT_NOTICE, &event, QD_NOTICE_REQ));
    EXPECT_STREQ(event.record.notice.to.deviceId, "O1");
    EXPECT_EQ(seen.msgType, 5);
    EXPECT_EQ(seen.msgId, 6);
    EXPECT_EQ(seen.msgTime, 7);
    EXPECT_STREQ(seen.msgSender, "H1");
    EXPECT_STREQ(seen.msgReceiver, "O1");
    EXPECT_EQ(seen.msgResv1, 3u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(seen.msgResv2), 3), "abc");

    // The door's answer travels back like an unlock's.
    events.SetAnswer(nullptr);
    const Bytes answer = Message(Code(kQdo, kQdh, 3, 4), 9, qdo.token, 200,
                                 Doc(Header("Control", "qdo to qdh event response", 9, kHtoO), Ret(200, "OK")));
    Send(qdo, answer);
    EXPECT_EQ(Next(qdh), WithToken(answer, qdh.token));
    ASSERT_TRUE(events.Wait(QD_EVENT_NOTICE, &event, QD_NOTICE_RSP));
    EXPECT_EQ(event.record.notice.content, nullptr);
}

// A notice that the host sends back to its own sender is answered with the
// host's verdict, and goes nowhere.
TEST_F(NoticeRelay, NoticeForItsOwnSenderIsAnsweredWithTheVerdict) {
    const std::string self = Party("from", "H1", kQdh) + Party("to", "H1", kQdo);
    for (const auto& [result, status, text] :
         {std::tuple{0u, 200, "OK"}, std::tuple{1u, 801, static_cast<const char*>(nullptr)}}) {
        events.SetAnswer([result = result](QD_EventRecord&) { return result; });
        Send(qdh, Message(Code(kQdh, kQdo, 3, 3), 40 + status, qdh.token, 0, Notice(40 + status, self)));
        EXPECT_EQ(Next(qdh), Message(Code(kQdo, kQdh, 3, 4), 40 + status, qdh.token, static_cast<uint16_t>(status),
                                     Doc(Header("Control", "qdo to qdh event response", 40 + status, self),
                                         Ret(static_cast<uint16_t>(status), text))));
        events.SetAnswer(nullptr);
        ASSERT_TRUE(events.Wait(QD_EVENT_NOTICE, nullptr, QD_NOTICE_REQ));
        Settle(qdo);
    }
}

} // namespace
} // namespace qds::relay::test
