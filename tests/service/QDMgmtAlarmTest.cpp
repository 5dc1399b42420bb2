#include "service/MgsServiceTestSupport.h"

namespace qds::stack::test {
namespace {

using MgmtAlarmService = MgsServiceTest;

Incoming Request(const char* logName, uint32_t code, const std::string& body, uint32_t kind, FillEvent event,
                 FillEvent answer, const std::string& accepted, const std::string& refused) {
    return {logName,           code,    body,
            QD_EVENT_ALARM,    kind,    std::move(event),
            std::move(answer), "Alarm", "qds to qdh unknown",
            accepted,          refused};
}

std::string Modules(int from, int to) {
    std::string modules;
    for (int i = from; i <= to; ++i)
        modules += "<moduleState><address>" + std::to_string(i) + "</address><state>" + std::to_string(i % 2) +
                   "</state></moduleState>";
    return modules;
}

TEST_F(MgmtAlarmService, PeerQueriesAreAnsweredWithTheHostsAnswer) {
    // The host's result word is not sent whatever it holds.
    auto modules = [](int32_t count) {
        return [count](QD_EventRecord& e) {
            QD_MgsAlarmIOQueryRsp& a = e.mgsAlarmIOAnswer.answer;
            a.result = 7;
            a.count = count;
            for (int32_t i = 0; i < 32; ++i)
                a.moduleState[i] = {i + 1, (i + 1) % 2};
        };
    };
    const std::string empty = PeerBody("<content/>");
    const Incoming queries[] = {
        Request("OnAlarmIOQueryReq", 0x333504A1, empty, QD_MGS_ALARM_IO_QUERY_REQ, nullptr, modules(2),
                "<content>" + Modules(1, 2) + "</content>", "<content/>"),
        // A count above the list's capacity sends the capacity.
        Request("OnAlarmIOQueryReq", 0x333504A1, empty, QD_MGS_ALARM_IO_QUERY_REQ, nullptr, modules(40),
                "<content>" + Modules(1, 32) + "</content>", "<content/>"),
        // Accepted without an answer written: no module.
        Request("OnAlarmIOQueryReq", 0x333504A1, empty, QD_MGS_ALARM_IO_QUERY_REQ, nullptr, nullptr, "<content/>",
                "<content/>"),
        // Nothing of the query's body is read, so a damaged one is answered.
        Request("OnAlarmIOQueryReq", 0x333504A1, "<qd_msg><header></qd_msg>", QD_MGS_ALARM_IO_QUERY_REQ, nullptr,
                modules(2), "<content>" + Modules(1, 2) + "</content>", "<content/>"),
        Request(
            "OnAlarmArmReq", 0x333504A3, PeerBody("<content><mode>1</mode><destUserId>u1</destUserId></content>"),
            QD_MGS_ALARM_ARM_REQ,
            [](QD_EventRecord& e) {
                e.mgsAlarmArmRequest.request = {1, "u1"};
            },
            [](QD_EventRecord& e) {
                e.mgsAlarmArmAnswer.answer = {4, 2, {{3, "zone 3"}, {4, ""}}};
            },
            "<content><channelInfo><channel>3</channel><desc>zone 3</desc></channelInfo>"
            "<channelInfo><channel>4</channel><desc></desc></channelInfo></content>",
            "<content/>"),
    };
    uint32_t cseq = 40;
    for (const Incoming& c : queries) {
        ExpectAnswered(c, true, ++cseq);
        ExpectAnswered(c, false, ++cseq);
    }
    ExpectRefusedUnread(queries[0]);
    ExpectRefusedUnread(queries[4]);
    ExpectDropped(queries[4].code);
}

TEST_F(MgmtAlarmService, PeerRequestsAndNoticesAreAnsweredWithTheHostsVerdict) {
    const Incoming requests[] = {
        Request(
            "OnAlarmDisArmReq", 0x333504A5, PeerBody("<content><destUserId>u1</destUserId></content>"),
            QD_MGS_ALARM_DISARM_REQ, [](QD_EventRecord& e) { e.mgsAlarmDisArm.request = {"u1"}; }, nullptr, "", ""),
        Request(
            "OnAlarmArmStatusNotifyReq", 0x333504A7,
            PeerBody("<content><status>1</status><channelCount>4</channelCount></content>"),
            QD_MGS_ALARM_STATUS_NOTIFY_REQ,
            [](QD_EventRecord& e) {
                e.mgsAlarmStatus.notice = {"", 1, 4, ""};
            },
            nullptr, "", ""),
        Request(
            "OnAlarmCancelNotifyReq", 0x333504AD,
            PeerBody("<content><destUserId>u9</destUserId><status>0</status><channelCount>1</channelCount>"
                     "<channelStaus>1010</channelStaus></content>"),
            QD_MGS_ALARM_CANCEL_NOTIFY_REQ,
            [](QD_EventRecord& e) {
                e.mgsAlarmStatus.notice = {"u9", 0, 1, "1010"};
            },
            nullptr, "", ""),
    };
    uint32_t cseq = 40;
    for (const Incoming& c : requests) {
        ExpectAnswered(c, true, ++cseq);
        ExpectAnswered(c, false, ++cseq);
        ExpectRefusedUnread(c);
        ExpectDropped(c.code);
    }
}

TEST_F(MgmtAlarmService, RequestsOfTheHost) {
    const QD_MgsAlarmArmReq arm{2, "u1"};
    const QD_MgsAlarmDisArmReq disarm{""};
    const Outgoing requests[] = {
        {"AlarmIOQuery", [](CQDConnUser& c, uint32_t* seq) { return c.AlarmIOQuery(seq); }, 0x353304A1, "Alarm",
         "qds to qdh unknown", "<content/>", 0x333504A2,
         PeerBody("<content><moduleState><address>5</address><state>1</state></moduleState><moduleState>"
                  "<address>6</address><state>0</state></moduleState><moduleState><address>7</address>"
                  "<state>1</state></moduleState></content>"),
         QD_EVENT_ALARM, QD_MGS_ALARM_IO_QUERY_RSP,
         [](QD_EventRecord& e) {
             e.mgsAlarmIOAnswer.answer = {0, 3, {{5, 1}, {6, 0}, {7, 1}}};
         }},
        {"AlarmArm", [&](CQDConnUser& c, uint32_t* seq) { return c.AlarmArm(seq, &arm); }, 0x353304A3, "Alarm",
         "qds to qdh unknown", "<content><mode>2</mode><destUserId>u1</destUserId></content>", 0x333504A4,
         PeerBody("<content><channelInfo><channel>1</channel><desc>door</desc></channelInfo></content>"),
         QD_EVENT_ALARM, QD_MGS_ALARM_ARM_RSP,
         [](QD_EventRecord& e) {
             e.mgsAlarmArmAnswer.answer = {0, 1, {{1, "door"}}};
         }},
        // An empty destUserId still travels, as an empty element.
        {"AlarmDisArm", [&](CQDConnUser& c, uint32_t* seq) { return c.AlarmDisArm(seq, &disarm); }, 0x353304A5, "Alarm",
         "qds to qdh unknown", "<content><destUserId></destUserId></content>", 0x333504A6, PeerBody(""), QD_EVENT_ALARM,
         QD_MGS_ALARM_DISARM_RSP, nullptr},
    };
    for (const Outgoing& c : requests) {
        QD_KeepAliveInfo usual{5000, 3, 5000};
        ASSERT_EQ(stack.SetKeepAliveInfo(&usual), 0u);
        ExpectRequestRoundTrips(c);
    }
}

TEST_F(MgmtAlarmService, AnswersAndTheirResult) {
    auto refused = [](QD_EventRecord& e) { e.mgsResult.result = QD_RESULT_REFUSED; };
    const std::string modules = PeerBody("<content>" + Modules(1, 2) + "</content>");
    const Answer rows[] = {
        {"OnAlarmIOQueryRsp", 0x333504A2, 132, 603, modules, QD_EVENT_ALARM, QD_MGS_ALARM_IO_QUERY_RSP, refused},
        {"OnAlarmIOQueryRsp", 0x333504A2, 132, 200, "<qd_msg><header></qd_msg>", QD_EVENT_ALARM,
         QD_MGS_ALARM_IO_QUERY_RSP, refused},
        // Each channel's desc comes from its own element.
        {"OnAlarmArmRsp", 0x333504A4, 133, 200,
         PeerBody("<content><channelInfo><channel>1</channel></channelInfo><channelInfo><channel>2</channel>"
                  "<desc>b</desc></channelInfo></content>"),
         QD_EVENT_ALARM, QD_MGS_ALARM_ARM_RSP,
         [](QD_EventRecord& e) {
             e.mgsAlarmArmAnswer.answer = {0, 2, {{1, ""}, {2, "b"}}};
         }},
        {"OnAlarmDisArmRsp", 0x333504A6, 134, 801, PeerBody(""), QD_EVENT_ALARM, QD_MGS_ALARM_DISARM_RSP, refused},
        // The notices' answers wait for requests that the library never
        // sends; an entry made by hand shows they are complete.
        {"OnAlarmArmStatusNotifyRsp", 0x333504A8, 135, 200, PeerBody(""), QD_EVENT_ALARM,
         QD_MGS_ALARM_STATUS_NOTIFY_RSP, nullptr},
        {"OnAlarmArmStatusNotifyRsp", 0x333504A8, 135, 603, PeerBody(""), QD_EVENT_ALARM,
         QD_MGS_ALARM_STATUS_NOTIFY_RSP, refused},
        {"OnAlarmCancelNotifyRsp", 0x333504AE, 136, 200, PeerBody(""), QD_EVENT_ALARM, QD_MGS_ALARM_CANCEL_NOTIFY_RSP,
         nullptr},
        {"OnAlarmCancelNotifyRsp", 0x333504AE, 136, 603, PeerBody(""), QD_EVENT_ALARM, QD_MGS_ALARM_CANCEL_NOTIFY_RSP,
         refused},
    };
    uint32_t cseq = 70;
    for (const Answer& a : rows)
        ExpectMatched(a, ++cseq);
    ExpectUnmatched("OnAlarmArmStatusNotifyRsp", 0x333504A8, 133);
    ExpectUnmatched("OnAlarmCancelNotifyRsp", 0x333504AE, 134);
    ExpectUnmatched("OnAlarmArmRsp", 0x333504A4, 132);
}

} // namespace
} // namespace qds::stack::test
