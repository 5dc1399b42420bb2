// Alarm reporting and alarm notices with a console registered to the
// instance: its start, stop and alarm-notice requests reach the host and
// are answered with the host's verdict; the host's own alarm notice goes
// out and ends in its answer or its time-out.
#include <cstring>
#include <mutex>
#include <string>

#include "service/AlarmServiceTestSupport.h"

namespace qds::stack::test {
namespace {

constexpr uint32_t kStart = 0x36350481;
constexpr uint32_t kStop = 0x36350483;
constexpr uint32_t kNotice = 0x36350489;

std::string Doc(const std::string& header, const std::string& content) {
    return std::string(kXmlDecl) + "<qd_msg><header>" + header + "</header>" + content + "</qd_msg>";
}

// The instance's answer: no parties, whatever the request carried.
std::string AnswerBody(uint16_t status) {
    return Doc("<method>Alarm</method><action>qds to qdc unknown</action><cseq>7</cseq>",
               status == 200 ? "<content><ret-code>200</ret-code><ret-description>OK</ret-description></content>"
                             : "<content><ret-code>603</ret-code><ret-description>Decline</ret-description></content>");
}

// What a pointer of the event designated, copied during the callback.
struct Pointed {
    bool isNull = true;
    std::string data;
    uint32_t length = 0;
    QD_NotifyQDCAlarmInfo notice{};
};

class AlarmReportService : public RegisteredDevice {
protected:
    AlarmReportService() : RegisteredDevice(QD_ROLE_QDC) {}

    // Copies what the requests' events point to; refuses the class when told.
    void Watch(bool refuse) {
        events.SetAnswer([this, refuse](QD_EventRecord& e) {
            if (e.head.eventClass != QD_EVENT_ALARM) return 0u;
            // The test thread resets the copy before it sends; the socket
            // orders the two, but only a lock tells the race detector so.
            std::lock_guard<std::mutex> hold(pointedLock);
            if (e.head.kind == QD_ALARM_REPORT_START_REQ) {
                const QD_AlarmReportData* report = e.alarmReportStart.report;
                pointed.isNull = report->data == nullptr;
                pointed.length = report->length;
                // The length, and the NUL that follows.
                if (report->data != nullptr)
                    pointed.data.assign(reinterpret_cast<const char*>(report->data), report->length + 1);
            }
            if (e.head.kind == QD_QDC_ALARM_REQ) pointed.notice = *e.qdcAlarm.notice;
            return refuse ? 1u : 0u;
        });
    }

    void ResetPointed(bool isNull) {
        std::lock_guard<std::mutex> hold(pointedLock);
        pointed = {};
        pointed.isNull = isNull;
    }

    std::mutex pointedLock; // guards pointed
    Pointed pointed;
};

TEST_F(AlarmReportService, RequestsAreAnsweredWithTheHostsVerdictAndEmptyParties) {
    const std::string parties = "<from><device-id>C1</device-id></from><to><host>10.0.0.1</host></to>";
    const std::string noticeContent =
        "<content><alarm><alarm-type>1</alarm-type><alarm-status>-1</alarm-status><alarm-time>3000000000"
        "</alarm-time></alarm><agent><ua-type>54</ua-type><dispaly-name>Cam&amp;1</dispaly-name>"
        "<device-id>D1</device-id><ip-address>10.0.0.9</ip-address></agent></content>";
    struct Case {
        uint32_t code;
        std::string content;
        uint32_t kind;
        uint32_t answerCode;
    } cases[] = {
        {kStart, "<content><extra-data>AQIDBA==</extra-data></content>", QD_ALARM_REPORT_START_REQ, 0x35360482},
        {kStop, "<content><ret-code>200</ret-code></content>", QD_ALARM_REPORT_STOP_REQ, 0x35360484},
        {kNotice, noticeContent, QD_QDC_ALARM_REQ, 0x3536048A},
    };
    QD_NotifyQDCAlarmInfo notice{};
    notice.alarm = {1, 0, -1, 3000000000u};
    notice.agent.endType = 0x36;
    std::strcpy(notice.agent.displayName, "Cam&1");
    std::strcpy(notice.agent.deviceId, "D1");
    std::strcpy(notice.agent.host, "10.0.0.9");

    for (bool refuse : {false, true}) {
        Watch(refuse);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "kind " << c.kind << " refused " << refuse);
            ResetPointed(true);
            Send(c.code, 7, Doc("<cseq>7</cseq>" + parties, c.content));
            SeenEvent seen{};
            ASSERT_TRUE(events.Wait(QD_EVENT_ALARM, &seen, c.kind));
            EXPECT_EQ(seen.connId, connId);
            EXPECT_EQ(seen.seq, 0u);
            QD_EventRecord want{};
            want.head.eventClass = QD_EVENT_ALARM;
            want.head.kind = c.kind;
            // Only the pointer at byte 16 is set beyond the head.
            if (c.kind != QD_ALARM_REPORT_STOP_REQ) {
                EXPECT_NE(seen.record.alarmReportStart.report, nullptr);
                want.alarmReportStart.report = seen.record.alarmReportStart.report;
            }
            EXPECT_EQ(std::memcmp(seen.record.raw, want.raw, sizeof want.raw), 0);
            if (c.kind == QD_ALARM_REPORT_START_REQ) {
                EXPECT_FALSE(pointed.isNull);
                EXPECT_EQ(pointed.length, 4u);
                EXPECT_EQ(pointed.data, std::string("\x01\x02\x03\x04\x00", 5));
            }
            if (c.kind == QD_QDC_ALARM_REQ) {
                EXPECT_EQ(std::memcmp(&pointed.notice, &notice, sizeof notice), 0);
            }
            const uint16_t status = refuse ? 603 : 200;
            EXPECT_EQ(device.Receive(), Expected(c.answerCode, 7, status, AnswerBody(status)));
        }
    }
    ExpectNothingMore();
}

TEST_F(AlarmReportService, StartWithoutDataHandsTheHostANullPointer) {
    Watch(false);
    for (const std::string content : {"", "<content/>", "<content><extra-data/></content>"}) {
        SCOPED_TRACE(content);
        ResetPointed(false);
        Send(kStart, 7, Doc("<cseq>7</cseq>", content));
        ASSERT_TRUE(events.Wait(QD_EVENT_ALARM, nullptr, QD_ALARM_REPORT_START_REQ));
        EXPECT_TRUE(pointed.isNull);
        EXPECT_EQ(pointed.length, 0u);
        EXPECT_EQ(device.Receive()[29], 200);
    }
}

TEST_F(AlarmReportService, AnotherTokenAWrongStateOrADamagedBodyGetsNothing) {
    struct Case {
        uint32_t code;
        bool readsBody;
    } cases[] = {{kStart, true}, {kStop, false}, {kNotice, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.code);
        conn->m_nStatus.store(CQDConnUser::kRegistering);
        SendWithToken(c.code, 7, token + 1, Doc("<cseq>7</cseq>", ""));
        ExpectNothingMore();
        Send(c.code, 7, Doc("<cseq>7</cseq>", ""));
        ExpectNothingMore();
        conn->m_nStatus.store(CQDConnUser::kRegistered);
        // The stop request reads nothing of its body, so a damaged one passes.
        Send(c.code, 7, "<qd_msg><header>");
        if (c.readsBody) {
            ExpectNothingMore();
        } else {
            EXPECT_TRUE(events.Wait(QD_EVENT_ALARM, nullptr, QD_ALARM_REPORT_STOP_REQ));
            EXPECT_EQ(WordAt(device.Receive(), 8), 0x35360484u);
        }
    }
}

// ---- The host's alarm notice ---------------------------------------------------------

constexpr uint32_t kNoticeOut = 0x35350489; // always to the registrar's role
constexpr uint32_t kNoticeAnswer = 0x3635048A;

std::string SentNotice(uint32_t seq, const std::string& content) {
    return Doc("<method>Alarm</method><action>qds to qds unknown</action><cseq>" + std::to_string(seq) + "</cseq>",
               content);
}

// The answer a device gives: the header and its parties alone.
std::string AnswerFromDevice(uint32_t seq) {
    return Doc("<cseq>" + std::to_string(seq) + "</cseq>", "");
}

QD_EventRecord NoticeResult(int32_t result) {
    QD_EventRecord want{};
    want.alarmReportResult.eventClass = QD_EVENT_ALARM;
    want.alarmReportResult.kind = QD_QDC_ALARM_RSP;
    want.alarmReportResult.result = result;
    return want;
}

TEST_F(AlarmReportService, NoticeCarriesTheAlarmAndAgentAndEndsInItsAnswerOrTimeOut) {
    QD_EventAgent full{};
    full.endType = 0x36;
    std::strcpy(full.displayName, "Cam&1");
    std::strcpy(full.deviceId, "D1");
    std::strcpy(full.host, "10.0.0.9");
    QD_EventAgent sparse{};
    std::strcpy(sparse.deviceId, "D1");
    std::memset(sparse.host, 'h', sizeof sparse.host); // no NUL: cut to its field
    struct Case {
        QD_AlarmInfo alarm;
        const QD_EventAgent* agent;
        std::string content;
        uint16_t status; // of the device's answer; 0: none comes
        int32_t result;
    } cases[] = {
        {{1, 2, -1, 3000000000u},
         &full,
         "<content><alarm><alarm-type>1</alarm-type><channel-id>2</channel-id><alarm-status>-1</alarm-status>"
         "<alarm-time>3000000000</alarm-time></alarm><agent><ua-type>54</ua-type><dispaly-name>Cam&amp;1"
         "</dispaly-name><device-id>D1</device-id><ip-address>10.0.0.9</ip-address></agent></content>",
         200,
         QD_RESULT_OK},
        {{0, 5, 0, 0},
         &sparse,
         "<content><alarm><channel-id>5</channel-id></alarm><agent><device-id>D1</device-id><ip-address>" +
             std::string(31, 'h') + "</ip-address></agent></content>",
         801,
         QD_RESULT_REFUSED},
        {{0, 0, 0, 0},
         &sparse,
         "<content><alarm/><agent><device-id>D1</device-id><ip-address>" + std::string(31, 'h') +
             "</ip-address></agent></content>",
         0,
         QD_RESULT_TIMEOUT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        uint32_t seq = 0;
        ASSERT_EQ(conn->NotifyQDCAlarm(&seq, &c.alarm, c.agent), 0u);
        EXPECT_NE(seq, 0u);
        EXPECT_EQ(device.Receive(), Expected(kNoticeOut, seq, 0, SentNotice(seq, c.content)));
        if (c.status != 0) Send(kNoticeAnswer, seq, AnswerFromDevice(seq), c.status);
        SeenEvent seen{};
        ASSERT_TRUE(events.Wait(QD_EVENT_ALARM, &seen, QD_QDC_ALARM_RSP));
        EXPECT_EQ(seen.seq, seq);
        EXPECT_EQ(seen.connId, connId);
        QD_EventRecord want = NoticeResult(c.result);
        EXPECT_EQ(std::memcmp(seen.record.raw, want.raw, sizeof want.raw), 0);
        // Its entry is gone: a late or second answer reaches no one.
        Send(kNoticeAnswer, seq, AnswerFromDevice(seq), 200);
        ExpectNothingMore();
        EXPECT_EQ(conn->PendingCount(), 0u);
    }
}

TEST_F(AlarmReportService, StartAndStopAnswersNeverFindARequestOfTheirOwn) {
    QD_AlarmInfo alarm{};
    QD_EventAgent agent{};
    uint32_t seq = 0;
    ASSERT_EQ(conn->NotifyQDCAlarm(&seq, &alarm, &agent), 0u);
    device.Receive();
    const std::size_t mark = CurrentLogText().size();
    Send(0x36350482, seq, AnswerFromDevice(seq), 200); // start answer, the notice's sequence number
    Send(0x36350484, seq + 1000, AnswerFromDevice(seq + 1000), 200);
    ExpectNothingMore();
    const std::string log = CurrentLogText().substr(mark);
    EXPECT_NE(log.find("CQDConnUser::OnStartAlarmReportRsp() : invalid cmd type. type=23 deviceid=dev-1"),
              std::string::npos);
    EXPECT_NE(log.find("CQDConnUser::OnStopAlarmReportRsp() : cannot find transid. rsp transid=" +
                       std::to_string(seq + 1000) + " deviceid=dev-1"),
              std::string::npos);
    // The notice still waits for its own answer.
    Send(kNoticeAnswer, seq, AnswerFromDevice(seq), 200);
    SeenEvent seen{};
    ASSERT_TRUE(events.Wait(QD_EVENT_ALARM, &seen, QD_QDC_ALARM_RSP));
    EXPECT_EQ(seen.record.alarmReportResult.result, QD_RESULT_OK);
}

TEST_F(AlarmReportService, NoticeOnAConnectionNotRegisteredSendsNothing) {
    QD_AlarmInfo alarm{};
    QD_EventAgent agent{};
    uint32_t seq = 77;
    conn->m_nStatus.store(CQDConnUser::kRegistering);
    EXPECT_EQ(conn->NotifyQDCAlarm(&seq, &alarm, &agent), QD_ERR_STATUS);
    EXPECT_EQ(QD_GetLastError(), QD_ERR_STATUS);
    EXPECT_EQ(seq, 77u);
    EXPECT_EQ(conn->PendingCount(), 0u);
    conn->m_nStatus.store(CQDConnUser::kRegistered);
    ExpectNothingMore();
}

} // namespace
} // namespace qds::stack::test
