// Grant configuration and information publishing between registered
// devices: H1 hands O1 its grant and publishes items to it.
#include <qds/QDApi.h>

#include "relay/RelayTestSupport.h"

namespace qds::relay::test {
namespace {

using GrantRelay = RelayStack;

const std::string kHtoO = Party("from", "H1", kQdh) + Party("to", "O1", kQdo);

const std::string kGrant =
    "<content><ua-type>52</ua-type><device-id>O1</device-id><qds-info><device-id>S1</device-id><port>12801</port>"
    "</qds-info><qdo-info><qdo><device-id>Q1</device-id></qdo><qdo><device-id>Q2</device-id></qdo>"
    "<qdo><device-id>Q3</device-id><port>7</port></qdo></qdo-info></content>";

Bytes Grant(uint32_t cseq, const std::string& parties, uint32_t token) {
    return Message(Code(kQdh, kQdo, 1, 21), cseq, token, 0,
                   Doc(Header("System", "qdh to qdo grant config request", cseq, parties), kGrant));
}

Bytes GrantAnswer(uint32_t cseq, const std::string& parties, uint32_t token, uint16_t status, const char* text) {
    return Message(Code(kQdo, kQdh, 1, 22), cseq, token, status,
                   Doc(Header("System", "qdo to qdh grant config response", cseq, parties), Ret(status, text)));
}

const std::string kItem =
    "<msg-type>1</msg-type><msg-time>2</msg-time><msg-id>3</msg-id><msg-sender>H1</msg-sender>"
    "<msg-reciever>O1</msg-reciever><msg-resv1>0</msg-resv1><msg-resv2>9</msg-resv2>";

Bytes Publish(uint32_t cseq, uint32_t token) {
    return Message(
        Code(kQdh, kQdo, 6, 1), cseq, token, 0,
        Doc(Header("Unknown", "Unknown", cseq, kHtoO),
            "<content>" + kItem + "<msg-title>aGVsbG8=</msg-title><msg-content>aGk=</msg-content></content>"));
}

TEST_F(GrantRelay, GrantGoesOnAndItsAnswerComesBack) {
    QD_GrantConfig seen{};
    events.SetAnswer([&](QD_EventRecord& record) {
        if (record.head.kind == QD_GRANT_CONFIG_REQ && record.grantConfig.config != nullptr)
            seen = *record.grantConfig.config;
        return 0u;
    });
    const Bytes grant = Grant(7, kHtoO, qdh.token);
    Send(qdh, grant);
    EXPECT_EQ(Next(qdo), WithToken(grant, qdo.token));
    EXPECT_EQ(Next(qdh), GrantAnswer(7, kHtoO, qdh.token, 100, "Trying"));
    SeenEvent event{};
    ASSERT_TRUE(events.Wait(QD_EVENT_GRANT_CONFIG, &event, QD_GRANT_CONFIG_REQ));
    EXPECT_STREQ(event.record.grantConfig.to.deviceId, "O1");
    EXPECT_EQ(seen.uaType, 52u);
    EXPECT_STREQ(seen.qds.deviceId, "S1");
    EXPECT_EQ(seen.qds.port, 12801);
    EXPECT_STREQ(seen.qdo[2].deviceId, "Q3");
    EXPECT_EQ(seen.qdo[2].port, 7);
    EXPECT_STREQ(seen.qdo[3].deviceId, "");

    events.SetAnswer(nullptr);
    const Bytes answer = GrantAnswer(7, kHtoO, qdo.token, 801, nullptr);
    Send(qdo, answer);
    EXPECT_EQ(Next(qdh), WithToken(answer, qdh.token));
    ASSERT_TRUE(events.Wait(QD_EVENT_GRANT_CONFIG, &event, QD_GRANT_CONFIG_RSP));
    EXPECT_EQ(event.seq, 0u);
    EXPECT_EQ(event.record.relayResult.result, QD_RESULT_REFUSED);
    Settle(qdo);
}

// A grant the host refuses goes nowhere and is answered 801.
TEST_F(GrantRelay, TheSenderHearsWhereTheGrantWent) {
    constexpr uint32_t kC1 = ~0u;
    struct Case {
        const char* name;
        const char* to;
        uint32_t result;
        uint32_t choice;
        bool o1Registered;
        Device* target;
        uint16_t status;
        const char* text;
    } cases[] = {
        {"refused", "O1", 1, 0, true, nullptr, 801, nullptr},
        {"no such device", "X9", 0, 0, true, nullptr, 802, nullptr},
        {"not registered", "O1", 0, 0, false, nullptr, 803, nullptr},
        {"the host's choice", "X9", 0, kC1, true, &qdc, 100, "Trying"},
        {"a connection that does not exist", "O1", 0, 4242, true, nullptr, 802, nullptr},
    };
    uint32_t cseq = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++cseq;
        const std::string parties = Party("from", "H1", kQdh) + Party("to", c.to, kQdo);
        events.SetAnswer([&](QD_EventRecord& record) {
            record.relay.targetConnId = c.choice == kC1 ? qdc.connId : c.choice;
            return c.result;
        });
        Conn(qdo).m_nStatus.store(c.o1Registered ? CQDConnUser::kRegistered : CQDConnUser::kRegistering);
        const Bytes grant = Grant(cseq, parties, qdh.token);
        Send(qdh, grant);
        if (c.target != nullptr) {
            EXPECT_EQ(Next(*c.target), WithToken(grant, c.target->token));
        }
        EXPECT_EQ(Next(qdh), GrantAnswer(cseq, parties, qdh.token, c.status, c.text));
        ASSERT_TRUE(events.Wait(QD_EVENT_GRANT_CONFIG, nullptr, QD_GRANT_CONFIG_REQ));
        Conn(qdo).m_nStatus.store(CQDConnUser::kRegistered);
        events.SetAnswer(nullptr);
        Settle(qdo);
    }
}

TEST_F(GrantRelay, GrantOfAnUnregisteredSenderIsDropped) {
    Conn(qdh).m_nStatus.store(CQDConnUser::kRegistering);
    Send(qdh, Grant(12, kHtoO, qdh.token));
    Settle(qdo);
    EXPECT_TRUE(Silent(qdh));
    Conn(qdh).m_nStatus.store(CQDConnUser::kRegistered);
    EXPECT_TRUE(Logged("CQDConnUser::OnGrantConfigReq() : invalid status. deviceid=H1 ip=127.0.0.1 port=" +
                       std::to_string(qdh.peer->Port()) + " mac=00:11:22:33:44:55."));
}

using InfoRelay = RelayStack;

// Information goes on only with the host's consent, and its sender never
// hears from this instance.
TEST_F(InfoRelay, ItemGoesOnWithTheHostsConsentAndIsNeverAnswered) {
    uint32_t titleLength = 0;
    std::string title;
    events.SetAnswer([&](QD_EventRecord& record) {
        if (record.head.kind == QD_INFO_PUBLISH && record.infoPublish.info != nullptr) {
            titleLength = record.infoPublish.info->titleLength;
            title.assign(reinterpret_cast<const char*>(record.infoPublish.info->title), titleLength);
        }
        return 0u;
    });
    const Bytes item = Publish(7, qdh.token);
    Send(qdh, item);
    EXPECT_EQ(Next(qdo), WithToken(item, qdo.token));
    ASSERT_TRUE(events.Wait(QD_EVENT_INFO, nullptr, QD_INFO_PUBLISH));
    EXPECT_EQ(titleLength, 5u);
    EXPECT_EQ(title, "hello");

    const Bytes confirm = Message(Code(kQdh, kQdo, 6, 3), 8, qdh.token, 0,
                                  Doc(Header("Unknown", "Unknown", 8, kHtoO), "<content>" + kItem + "</content>"));
    Send(qdh, confirm);
    EXPECT_EQ(Next(qdo), WithToken(confirm, qdo.token));
    SeenEvent seen{};
    ASSERT_TRUE(events.Wait(QD_EVENT_INFO, &seen, QD_INFO_CONFIRM));
    EXPECT_STREQ(seen.record.infoConfirm.from.deviceId, "H1");

    // A refusal, or a target that is not registered, stops either kind,
    // logged under the handler's own name.
    struct Stop {
        Bytes message;
        uint32_t kind;
        bool refused; // else O1 is not registered
        std::string line;
    } stops[] = {
        {Publish(9, qdh.token), QD_INFO_PUBLISH, true, "CQDConnUser::OnInfoPublish() : command refused."},
        {Publish(10, qdh.token), QD_INFO_PUBLISH, false,
         "CQDConnUser::OnInfoPublish() : peer not find or not connected."},
        {confirm, QD_INFO_CONFIRM, true, "CQDConnUser::OnInfoConfirm() : command refused."},
        {confirm, QD_INFO_CONFIRM, false, "CQDConnUser::OnInfoConfirm() : peer not find or not connected."},
    };
    const std::string identity =
        " deviceid=H1 ip=127.0.0.1 port=" + std::to_string(qdh.peer->Port()) + " mac=00:11:22:33:44:55.";
    for (const Stop& stop : stops) {
        SCOPED_TRACE(stop.line);
        events.SetAnswer([refused = stop.refused](QD_EventRecord&) { return refused ? 1u : 0u; });
        if (!stop.refused) Conn(qdo).m_nStatus.store(CQDConnUser::kRegistering);
        Send(qdh, stop.message);
        ASSERT_TRUE(events.Wait(QD_EVENT_INFO, nullptr, stop.kind));
        events.SetAnswer(nullptr);
        Settle(qdh);
        Conn(qdo).m_nStatus.store(CQDConnUser::kRegistered);
        EXPECT_TRUE(Silent(qdo));
        EXPECT_TRUE(Logged(stop.line + identity));
    }
}

} // namespace
} // namespace qds::relay::test
