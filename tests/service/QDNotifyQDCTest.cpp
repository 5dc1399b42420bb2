// Notifications through real sockets: a scripted console notifies the host,
// and the host notifies the console.
#include "service/DeviceServiceTestSupport.h"

namespace qds::stack::test {
namespace {

using Notifications = DeviceService;

QD_EventAgent Agent(uint8_t endType, const char* displayName, const char* host, const char* deviceId) {
    QD_EventAgent agent{};
    agent.endType = endType;
    std::strcpy(agent.displayName, displayName);
    std::strcpy(agent.host, host);
    std::strcpy(agent.deviceId, deviceId);
    return agent;
}

bool Same(const QD_EventAgent& a, const QD_EventAgent& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

const char* const kPeerParties =
    "<from><display-name>Hall</display-name><device-id>C1</device-id>"
    "<host>10.0.0.6</host><end-type>54</end-type></from>"
    "<to><device-id>S1</device-id><end-type>53</end-type></to>";

TEST_F(Notifications, PeerNotificationReachesTheHostAndIsAnsweredWithItsParties) {
    const std::string body = std::string(kXmlDecl) + "<qd_msg><header><method>System</method><cseq>7</cseq>" +
                             kPeerParties +
                             "</header><content><agent-info><notify-state>-2</notify-state><end-type>52</end-type>"
                             "<display-name>Gate</display-name><device-id>O1</device-id>"
                             "<ip-address>10.0.0.9</ip-address></agent-info></content></qd_msg>";
    struct Case {
        uint32_t answer;
        uint16_t status;
        const char* ret;
    } cases[] = {
        {0, 200, "<ret-code>200</ret-code><ret-description>OK</ret-description>"},
        {7, 603, "<ret-code>603</ret-code><ret-description>Decline</ret-description>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        events.SetAnswer([&](QD_EventRecord& e) { return e.head.eventClass == QD_EVENT_NOTIFY_QDC ? c.answer : 0u; });
        Send(0x36350109, 7, body);
        SeenEvent seen{};
        ASSERT_TRUE(events.Wait(QD_EVENT_NOTIFY_QDC, &seen));
        EXPECT_EQ(seen.connId, connId);
        EXPECT_EQ(seen.seq, 0u);
        const QD_EventNotifyQdc& notice = seen.record.notifyQdc;
        EXPECT_EQ(notice.kind, QD_NOTIFY_QDC_REQ);
        EXPECT_EQ(notice.notifyState, 0xFFFFFFFEu);
        EXPECT_TRUE(Same(notice.agent, Agent(52, "Gate", "10.0.0.9", "O1")));
        EXPECT_TRUE(Same(notice.from, Agent(54, "Hall", "10.0.0.6", "C1")));
        EXPECT_TRUE(Same(notice.to, Agent(53, "", "", "S1")));
        QD_EventRecord rest = seen.record;
        rest.notifyQdc = {};
        EXPECT_TRUE(AllZero(rest));
        // The parties go back as they came, not swapped.
        EXPECT_EQ(device.Receive(),
                  Expected(0x3536010A, 7, c.status,
                           StackBody("System", "qds to qdc notify response",
                                     std::string("<content>") + c.ret + "</content>", 7, kPeerParties)));
    }
}

class HostNotifications : public Notifications {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(Notifications::SetUp());
        QD_RegisterInfo local{};
        local.uaType = 0x35;
        std::strcpy(local.telNum, "8001");
        std::strcpy(local.deviceId, "S1");
        stack.SetLocalIdentity(local);
    }

    // The notification as the console reads it: this side as from, the
    // console as the registrar knows it as to.
    std::string Sent(uint32_t seq, const std::string& agentInfo) const {
        const std::string parties =
            "<from><display-name>8001</display-name><device-id>S1</device-id><end-type>53</end-type></from>"
            "<to><device-id>dev-1</device-id><host>127.0.0.1</host><end-type>54</end-type></to>";
        return StackBody("System", "qds to qdc notify request",
                         "<content><agent-info>" + agentInfo + "</agent-info></content>", seq, parties);
    }
};

TEST_F(HostNotifications, TravelAndEndInOneEvent) {
    const QD_EventAgent announced = Agent(52, "Gate", "10.0.0.9", "O1");
    const std::string answerParties =
        "<from><device-id>S1</device-id><end-type>53</end-type></from>"
        "<to><display-name>Hall</display-name><device-id>C1</device-id></to>";
    struct Case {
        const char* name;
        uint16_t status; // 0: no answer
        int32_t result;
        bool parties;
    } cases[] = {
        {"accepted", 200, QD_RESULT_OK, true},
        {"any refusal reads -1", 801, QD_RESULT_NOTIFY_REFUSED, true},
        {"no answer", 0, QD_RESULT_TIMEOUT, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t seq = 0;
        // An answer has all the time it needs; a time-out comes soon.
        QD_KeepAliveInfo settings{60000, 3, c.status != 0 ? 10000u : 300u};
        ASSERT_EQ(stack.SetKeepAliveInfo(&settings), 0u);
        ASSERT_EQ(conn->NotifyQDC(&seq, 0x80000001u, &announced), 0u);
        EXPECT_EQ(device.Receive(), Expected(0x35360109, seq, 0,
                                             Sent(seq,
                                                  "<notify-state>-2147483647</notify-state><end-type>52</end-type>"
                                                  "<display-name>Gate</display-name><device-id>O1</device-id>"
                                                  "<ip-address>10.0.0.9</ip-address>")));
        if (c.status != 0) {
            Send(0x3635010A, seq,
                 std::string(kXmlDecl) + "<qd_msg><header><method>System</method><cseq>" + std::to_string(seq) +
                     "</cseq>" + answerParties + "</header><content><ret-code>" + std::to_string(c.status) +
                     "</ret-code></content></qd_msg>",
                 c.status);
        }
        SeenEvent seen{};
        ASSERT_TRUE(events.Wait(QD_EVENT_NOTIFY_QDC, &seen));
        EXPECT_EQ(seen.seq, seq);
        EXPECT_EQ(seen.connId, connId);
        const QD_EventNotifyQdcResult& answer = seen.record.notifyQdcResult;
        EXPECT_EQ(answer.kind, QD_NOTIFY_QDC_RSP);
        EXPECT_EQ(answer.result, c.result);
        EXPECT_TRUE(Same(answer.from, c.parties ? Agent(53, "", "", "S1") : QD_EventAgent{}));
        EXPECT_TRUE(Same(answer.to, c.parties ? Agent(0, "Hall", "", "C1") : QD_EventAgent{}));
        QD_EventRecord rest = seen.record;
        rest.notifyQdcResult = {};
        EXPECT_TRUE(AllZero(rest));
    }
}

TEST_F(HostNotifications, EmptyFieldsAreLeftOutButTheStateNever) {
    uint32_t seq = 0;
    const QD_EventAgent empty{};
    ASSERT_EQ(conn->NotifyQDC(&seq, 0, &empty), 0u);
    EXPECT_EQ(device.Receive(), Expected(0x35360109, seq, 0, Sent(seq, "<notify-state>0</notify-state>")));
}

// Refusals send nothing and, unlike most requests', leave the last-error
// word as it was.
TEST_F(HostNotifications, RefusedRequestsSendNothing) {
    uint32_t seq = 12345;
    qds::StoreLastError(QD_ERR_DECODE); // a code none of these gives
    EXPECT_EQ(conn->NotifyQDC(&seq, 1, nullptr), QD_ERR_NOTIFY_PARAM);
    conn->m_nStatus = CQDConnUser::kRegistering;
    const QD_EventAgent announced{};
    EXPECT_EQ(conn->NotifyQDC(&seq, 1, &announced), QD_ERR_STATUS);
    // Not registered comes first.
    EXPECT_EQ(conn->NotifyQDC(&seq, 1, nullptr), QD_ERR_STATUS);
    conn->m_nStatus = CQDConnUser::kRegistered;
    EXPECT_EQ(seq, 12345u);
    EXPECT_EQ(QD_GetLastError(), QD_ERR_DECODE);
    ExpectNothingMore();
}

} // namespace
} // namespace qds::stack::test
