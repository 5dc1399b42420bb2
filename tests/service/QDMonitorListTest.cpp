// The list of devices a peer may monitor: the peer asks, the host fills the
// list in the callback, and the instance answers with what the host left in
// the library's own list.
#include <cstring>
#include <functional>
#include <string>

#include "service/AlarmServiceTestSupport.h"

namespace qds::stack::test {
namespace {

constexpr uint32_t kListReq = 0x3635011F;
constexpr uint32_t kListRsp = 0x35360120;
constexpr uint32_t kListAnswerIn = 0x36350120; // a device's answer to a list request

std::string Sent(const std::string& content) {
    return std::string(kXmlDecl) +
           "<qd_msg><header><method>System</method><action>qds to qdc unknown</action><cseq>7</cseq></header>" +
           content + "</qd_msg>";
}

std::string Received(uint32_t cseq, const std::string& content) {
    return std::string(kXmlDecl) + "<qd_msg><header><cseq>" + std::to_string(cseq) + "</cseq></header>" + content +
           "</qd_msg>";
}

class MonitorListService : public RegisteredDevice {
protected:
    MonitorListService() : RegisteredDevice(QD_ROLE_QDC) {}
};

void FillTwo(QD_AuthMonitorDevList& list) {
    std::strcpy(list.devices[0].deviceId, "C1");
    std::strcpy(list.devices[0].displayName, "Gate&1");
    // A name that fills its field without a terminator goes out cut.
    std::memset(list.devices[1].displayName, 'n', sizeof list.devices[1].displayName);
    list.count = 2;
}

TEST_F(MonitorListService, TheHostsListGoesOutWhenAcceptedAndCountedOneToSixteen) {
    const std::string two =
        "<content><camera><device-id>C1</device-id><display-name>Gate&amp;1</display-name></camera>"
        "<camera><display-name>" +
        std::string(31, 'n') + "</display-name></camera></content>";
    struct Case {
        const char* what;
        std::function<void(QD_AuthMonitorDevList&)> fill;
        uint32_t answer;
        bool redirect; // the host points the event at a list of its own
        uint16_t status;
        std::string content;
    } cases[] = {
        {"two", FillTwo, 0, false, 200, two},
        {"none", [](QD_AuthMonitorDevList&) {}, 0, false, 200, "<content/>"},
        {"seventeen",
         [](QD_AuthMonitorDevList& l) {
             FillTwo(l);
             l.count = 17;
         },
         0, false, 200, "<content/>"},
        {"negative",
         [](QD_AuthMonitorDevList& l) {
             FillTwo(l);
             l.count = 0xFFFFFFFFu;
         },
         0, false, 200, "<content/>"},
        {"refused", FillTwo, 1, false, 603, "<content/>"},
        // What goes out is read from the library's list, never through the
        // pointer in the record.
        {"elsewhere", [](QD_AuthMonitorDevList&) {}, 0, true, 200, "<content/>"},
    };
    QD_AuthMonitorDevList elsewhere{};
    FillTwo(elsewhere);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool handedEmpty = false;
        events.SetAnswer([&](QD_EventRecord& e) {
            QD_AuthMonitorDevList* list = e.authMonitorDevList.u.list;
            const QD_AuthMonitorDevList zero{};
            handedEmpty = std::memcmp(list, &zero, sizeof zero) == 0;
            c.fill(*list);
            if (c.redirect) e.authMonitorDevList.u.list = &elsewhere;
            return c.answer;
        });
        Send(kListReq, 7, "<broken"); // a body is never read
        SeenEvent seen{};
        ASSERT_TRUE(events.Wait(QD_EVENT_AUTH_MONITOR_DEV_LIST, &seen, QD_AUTH_MONITOR_DEV_LIST_REQ));
        EXPECT_TRUE(handedEmpty);
        EXPECT_EQ(seen.connId, connId);
        EXPECT_EQ(seen.seq, 0u);
        EXPECT_EQ(device.Receive(), Expected(kListRsp, 7, c.status, Sent(c.content)));
    }
}

TEST_F(MonitorListService, AnotherTokenOrAWrongStateGetsNothing) {
    conn->m_nStatus.store(CQDConnUser::kRegistering);
    SendWithToken(kListReq, 7, token + 1, "");
    ExpectNothingMore();
    Send(kListReq, 7, "");
    ExpectNothingMore();
}

TEST_F(MonitorListService, AnAnswerFindsOnlyARequestOfItsOwnType) {
    // No request of the library makes one; an entry made here stands for it.
    QD_KeepAliveInfo settings{60000, 3, 10000};
    ASSERT_EQ(stack.SetKeepAliveInfo(&settings), 0u);
    uint32_t otherSeq = 0;
    ASSERT_EQ(conn->ArmPwdQuery(&otherSeq), 0u);
    device.Receive();
    const std::size_t mark = CurrentLogText().size();
    Send(kListAnswerIn, otherSeq, Received(otherSeq, ""), 200);
    Send(kListAnswerIn, otherSeq + 500, Received(otherSeq + 500, ""), 200);
    ExpectNothingMore();
    const std::string log = CurrentLogText().substr(mark);
    EXPECT_NE(log.find("CQDConnUser::OnGetAuthMonitorDevListRsp() : invalid cmd type. type=138 deviceid=dev-1"),
              std::string::npos);
    EXPECT_NE(log.find("CQDConnUser::OnGetAuthMonitorDevListRsp() : cannot find transid. rsp transid=" +
                       std::to_string(otherSeq + 500) + " deviceid=dev-1"),
              std::string::npos);
    EXPECT_EQ(conn->PendingCount(), 1u); // the query still waits

    QD_AuthMonitorDevListResult withList{};
    withList.list.count = 1;
    std::strcpy(withList.list.devices[0].deviceId, "C9");
    const QD_AuthMonitorDevListResult refused{QD_RESULT_REFUSED, {}};
    struct Case {
        uint16_t status;
        std::string body;
        const QD_AuthMonitorDevListResult* want;
    } cases[] = {
        {200, "<content><camera><device-id>C9</device-id></camera></content>", &withList},
        {603, "<content><camera><device-id>C9</device-id></camera></content>", &refused},
        {200, "<content><camera>", &refused}, // damaged
    };
    QD_AuthMonitorDevListResult seenAnswer{};
    events.SetAnswer([&seenAnswer](QD_EventRecord& e) {
        if (e.head.eventClass == QD_EVENT_AUTH_MONITOR_DEV_LIST) seenAnswer = *e.authMonitorDevList.u.answer;
        return 0u;
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        const uint32_t seq = conn->NextTransId();
        ASSERT_NE(conn->AddPending(28, seq, 0), 0);
        Send(kListAnswerIn, seq, Received(seq, c.body), c.status);
        SeenEvent seen{};
        ASSERT_TRUE(events.Wait(QD_EVENT_AUTH_MONITOR_DEV_LIST, &seen, QD_AUTH_MONITOR_DEV_LIST_RSP));
        EXPECT_EQ(seen.seq, seq);
        QD_EventRecord want{};
        want.authMonitorDevList.eventClass = QD_EVENT_AUTH_MONITOR_DEV_LIST;
        want.authMonitorDevList.kind = QD_AUTH_MONITOR_DEV_LIST_RSP;
        want.authMonitorDevList.u.answer = seen.record.authMonitorDevList.u.answer;
        EXPECT_EQ(std::memcmp(seen.record.raw, want.raw, sizeof want.raw), 0);
        EXPECT_EQ(std::memcmp(&seenAnswer, c.want, sizeof seenAnswer), 0);
    }
}

} // namespace
} // namespace qds::stack::test
