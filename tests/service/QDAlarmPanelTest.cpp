// An alarm panel registered to the instance: its password notice and alarm
// report reach the host and are acknowledged with the host's verdict and
// the panel's own parties; its zone query and set-up request reach the host
// and are never answered.
#include <cstring>
#include <string>
#include <tuple>

#include "service/AlarmServiceTestSupport.h"

namespace qds::stack::test {
namespace {

constexpr uint32_t kPasswordNotify = 0x2A35010D;
constexpr uint32_t kAck = 0x352A010E;
constexpr uint32_t kAlarmReport = 0x2A350407;
constexpr uint32_t kAlarmReportRsp = 0x352A0408;
constexpr uint32_t kZoneQuery = 0x2A350409;
constexpr uint32_t kSetMonitor = 0x2A35040B;

// Written in the order the instance writes parties, so that the echo in the
// acknowledgement reads the same.
constexpr const char* kParties =
    "<from><display-name>Panel</display-name><device-id>P1</device-id><end-type>42</end-type></from>"
    "<to><device-id>S1</device-id><host>127.0.0.1</host></to>";

std::string Doc(const std::string& method, const std::string& action, const std::string& content) {
    return std::string(kXmlDecl) + "<qd_msg><header><method>" + method + "</method><action>" + action +
           "</action><cseq>7</cseq>" + kParties + "</header>" + content + "</qd_msg>";
}

const std::string kNoticeBody =
    Doc("System", "acp to qds password login request",
        "<content><operate-type>-2</operate-type><time>3000000000</time><detail>door opened</detail></content>");

std::string ReportBody(const std::string& ext) {
    return Doc("Alarm", "acp to qds alarm request",
               "<content><zone-id>3</zone-id><sensor-id>-4</sensor-id><sensor-type>5</sensor-type><state>6</state>"
               "<time>4000000000</time>" +
                   ext + "</content>");
}

std::string Answer(const std::string& method, const std::string& action, uint16_t status) {
    return Doc(method, action,
               status == 200 ? "<content><ret-code>200</ret-code><ret-description>OK</ret-description></content>"
                             : "<content><ret-code>603</ret-code><ret-description>Decline</ret-description></content>");
}

void PutParties(QD_EventAgent& from, QD_EventAgent& to) {
    from.endType = 42;
    std::strcpy(from.displayName, "Panel");
    std::strcpy(from.deviceId, "P1");
    std::strcpy(to.deviceId, "S1");
    std::strcpy(to.host, "127.0.0.1");
}

// The whole record, byte for byte: what an event does not name is zero.
void ExpectRecord(const QD_EventRecord& got, const QD_EventRecord& want) {
    for (std::size_t i = 0; i < sizeof want.raw; ++i) {
        if (got.raw[i] != want.raw[i]) {
            ADD_FAILURE() << "event differs at byte " << i << ": " << int{got.raw[i]} << " for " << int{want.raw[i]};
            return;
        }
    }
}

class AlarmPanelService : public RegisteredDevice {
protected:
    AlarmPanelService() : RegisteredDevice(QD_ROLE_ACP) {}
};

TEST_F(AlarmPanelService, NoticeAndReportAreAcknowledgedWithTheHostsVerdict) {
    QD_EventRecord notice{};
    notice.acpPasswordNotify.eventClass = QD_EVENT_ACP_NOTICE;
    notice.acpPasswordNotify.kind = QD_ACP_PASSWORD_NOTIFY;
    notice.acpPasswordNotify.operateType = -2;
    notice.acpPasswordNotify.time = 3000000000u;
    std::strcpy(notice.acpPasswordNotify.detail, "door opened");
    PutParties(notice.acpPasswordNotify.from, notice.acpPasswordNotify.to);

    QD_EventRecord report{};
    report.acpAlarmReport.eventClass = QD_EVENT_ACP;
    report.acpAlarmReport.kind = QD_ACP_ALARM_REPORT;
    report.acpAlarmReport.zoneId = 3;
    report.acpAlarmReport.sensorId = -4;
    report.acpAlarmReport.sensorType = 5;
    report.acpAlarmReport.state = 6;
    report.acpAlarmReport.time = 4000000000u;
    report.acpAlarmReport.extLen = 2;
    PutParties(report.acpAlarmReport.from, report.acpAlarmReport.to);

    struct Case {
        uint32_t code;
        std::string body;
        uint32_t eventClass;
        const QD_EventRecord* event;
        uint32_t answerCode;
        std::string method, action;
    } cases[] = {
        {kPasswordNotify, kNoticeBody, QD_EVENT_ACP_NOTICE, &notice, kAck, "System",
         "qds to acp password login response"},
        {kAlarmReport, ReportBody("<ext-len>2</ext-len><ext-content>ab</ext-content>"), QD_EVENT_ACP, &report,
         kAlarmReportRsp, "Alarm", "qds to acp alarm response"},
    };
    for (bool refuse : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << std::hex << c.code << " refused " << refuse);
            if (refuse) RefuseClass(c.eventClass);
            Send(c.code, 7, c.body);
            SeenEvent seen{};
            ASSERT_TRUE(events.Wait(c.eventClass, &seen));
            EXPECT_EQ(seen.connId, connId);
            EXPECT_EQ(seen.seq, 0u);
            QD_EventRecord want = *c.event;
            if (c.eventClass == QD_EVENT_ACP) {
                EXPECT_NE(seen.record.acpAlarmReport.extContent, nullptr);
                want.acpAlarmReport.extContent = seen.record.acpAlarmReport.extContent;
            }
            ExpectRecord(seen.record, want);
            EXPECT_EQ(device.Receive(),
                      Expected(c.answerCode, 7, refuse ? 603 : 200, Answer(c.method, c.action, refuse ? 603 : 200)));
        }
    }
    ExpectNothingMore();
}

TEST_F(AlarmPanelService, ReportHandsTheHostItsTextWithinTheAnnouncedLength) {
    struct Case {
        std::string ext;
        int32_t extLen;
        std::string text;
    } cases[] = {
        {"<ext-len>5</ext-len><ext-content>abcdefgh</ext-content>", 5, "abcde"},
        {"<ext-len>8</ext-len><ext-content>abc</ext-content>", 8, "abc"},
        {"<ext-len>0</ext-len><ext-content>abc</ext-content>", 0, ""},
        {"<ext-len>-3</ext-len><ext-content>abc</ext-content>", -3, ""},
        // No length announced: still a text, an empty one.
        {"<ext-content>abc</ext-content>", -1, ""},
    };
    std::string text;
    events.SetAnswer([&text](QD_EventRecord& e) {
        if (e.head.eventClass == QD_EVENT_ACP) text = e.acpAlarmReport.extContent;
        return 0u;
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ext);
        Send(kAlarmReport, 7, ReportBody(c.ext));
        SeenEvent seen{};
        ASSERT_TRUE(events.Wait(QD_EVENT_ACP, &seen, QD_ACP_ALARM_REPORT));
        EXPECT_EQ(seen.record.acpAlarmReport.extLen, c.extLen);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(WordAt(device.Receive(), 8), kAlarmReportRsp);
    }
}

TEST_F(AlarmPanelService, ZoneQueryAndSetUpReachTheHostAndAreNeverAnswered) {
    QD_EventRecord parties{};
    parties.acpParties.eventClass = QD_EVENT_ACP;
    PutParties(parties.acpParties.from, parties.acpParties.to);
    const std::string zoneQuery = Doc("Alarm", "qds to acp zone query request", "");
    const std::string setUp = Doc("Alarm", "qds to acp set alarm request",
                                  "<content><operate-type>1</operate-type><mode>2</mode><sensor-num>1</sensor-num>"
                                  "<area><sensor-id>1</sensor-id></area></content>");
    for (bool refuse : {false, true}) {
        if (refuse) RefuseClass(QD_EVENT_ACP);
        for (auto [code, body, kind] : {std::tuple{kZoneQuery, zoneQuery, QD_ACP_ZONE_QUERY},
                                        std::tuple{kSetMonitor, setUp, QD_ACP_SET_MONITOR}}) {
            SCOPED_TRACE(kind);
            Send(code, 7, body);
            SeenEvent seen{};
            ASSERT_TRUE(events.Wait(QD_EVENT_ACP, &seen));
            EXPECT_EQ(seen.connId, connId);
            QD_EventRecord want = parties;
            want.acpParties.kind = kind;
            ExpectRecord(seen.record, want);
        }
        ExpectNothingMore();
    }
}

// A line of the panel's handlers is its text alone: no peer follows. Looks
// at what was logged after the mark.
bool LoggedAlone(std::size_t mark, const std::string& text) {
    const std::string log = CurrentLogText().substr(mark);
    for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
        const char next = at + text.size() < log.size() ? log[at + text.size()] : '\n';
        if (next == '\n' || next == '\r') return true;
    }
    return false;
}

TEST_F(AlarmPanelService, AnotherTokenAWrongStateOrADamagedBodyGetsNothing) {
    struct Case {
        uint32_t code;
        std::string body;
        std::string name; // as the lines carry it
    } cases[] = {
        {kPasswordNotify, kNoticeBody, "OnACPPasswordNotifyReq"},
        {kAlarmReport, ReportBody(""), "OnACPAlarmReportReq"},
        {kZoneQuery, Doc("Alarm", "", ""), "OnACPZoneQueryReq"},
        {kSetMonitor, Doc("Alarm", "", ""), "OnAlarmReq"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The token is tested first, whatever the state.
        conn->m_nStatus.store(CQDConnUser::kRegistering);
        std::size_t mark = CurrentLogText().size();
        SendWithToken(c.code, 7, token + 1, c.body);
        ExpectNothingMore();
        EXPECT_TRUE(LoggedAlone(mark, "CQDConnUser::" + c.name + "() invalid auth."));

        mark = CurrentLogText().size();
        Send(c.code, 7, c.body);
        ExpectNothingMore();
        EXPECT_TRUE(LoggedAlone(mark, "CQDConnUser::" + c.name + "() invalid status."));
        conn->m_nStatus.store(CQDConnUser::kRegistered);

        Send(c.code, 7, "<qd_msg><header>");
        ExpectNothingMore();
    }
}

} // namespace
} // namespace qds::stack::test
