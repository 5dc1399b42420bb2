// What all the device services share, through real sockets: requests that
// are not the connection's or arrive damaged go unanswered, and answers end
// only the host's request they belong to. Also: the largest device
// information and extension list fit one message.
#include <cstring>
#include <functional>
#include <string>

#include "base/QDDataBlock.h"
#include "msg/QDMsgDevice.h"
#include "msg/QDMsgNotify.h"
#include "service/DeviceServiceTestSupport.h"

namespace qds::stack::test {
namespace {

using DeviceServices = DeviceService;

const char* const kParties = "<from><device-id>C1</device-id></from><to><device-id>S1</device-id></to>";

std::string PartiesBody(const std::string& content, uint32_t cseq = 7) {
    return std::string(kXmlDecl) + "<qd_msg><header><method>System</method><cseq>" + std::to_string(cseq) + "</cseq>" +
           kParties + "</header>" + content + "</qd_msg>";
}

struct Request {
    uint32_t code;
    std::string body;
    bool readsBody;
};

// One valid request of every kind the device services answer.
std::vector<Request> Requests() {
    return {
        {0x36350109, PartiesBody("<content><agent-info><notify-state>1</notify-state></agent-info></content>"), true},
        {0x3635010B, PartiesBody("<content><agent-info><device-id>O1</device-id></agent-info></content>"), true},
        {0x3635010F, DeviceBody("System", "<content><old>a</old><new>b</new></content>"), true},
        {0x36350111, "", false},
        {0x36350117, "", false},
        {0x36350119, DeviceBody("System", "<content><state>1</state></content>"), true},
        {0x3635011B, DeviceBody("System", "<content><command>1</command><device-id>O1</device-id></content>"), true},
        {0x36350123, DeviceBody("System", "<content><device-id>O1</device-id></content>"), true},
        {0x36350401, DeviceBody("Alarm", "<content><alarm-type>1</alarm-type></content>"), true},
    };
}

TEST_F(DeviceServices, RequestWithAnotherTokenIsNeitherRaisedNorAnswered) {
    for (const Request& r : Requests()) {
        SCOPED_TRACE(r.code);
        SendWithToken(r.code, 7, token + 1, r.body);
        ExpectNothingMore();
    }
    // The token is tested before the registration.
    conn->m_nStatus = CQDConnUser::kRegistering;
    for (const Request& r : Requests()) {
        SCOPED_TRACE(r.code);
        SendWithToken(r.code, 7, token + 1, r.body);
        Send(r.code, 7, r.body);
        ExpectNothingMore();
    }
    conn->m_nStatus = CQDConnUser::kRegistered;
}

TEST_F(DeviceServices, DamagedRequestIsDroppedUnlessItsBodyIsNotRead) {
    for (const Request& r : Requests()) {
        SCOPED_TRACE(r.code);
        Send(r.code, 7, "<qd_msg><header>");
        if (r.readsBody) {
            ExpectNothingMore();
            continue;
        }
        EXPECT_TRUE(events.Wait(r.code == 0x36350111 ? QD_EVENT_QDO_AREA : QD_EVENT_WEB_SERVICE_URL, nullptr));
        const Bytes reply = device.Receive();
        EXPECT_EQ(WordAt(reply, 8), 0x35360000u | ((r.code & 0xFFFFu) + 1)); // roles swapped, code + 1
        EXPECT_EQ(reply.size() > 29 ? reply[29] : 0, 200);
    }
}

// Every answer of the device services, with a cseq of the test's choice,
// and the lines it is logged with when no request waits under its cseq and
// when a request of another kind does.
struct Answer {
    uint32_t code;
    std::string body;
    const char* unmatched;
    const char* otherKind;
};
std::vector<Answer> Answers(uint32_t cseq) {
    return {
        {0x3635010A, PartiesBody("<content><ret-code>200</ret-code></content>", cseq),
         "CQDConnUser::OnNotifyQDCRsp() : cannot find transid. rsp transid=",
         "CQDConnUser::OnNotifyQDCRsp() : invalid cmd type. type="},
        {0x3635010C, PartiesBody("<content><ret-code>200</ret-code></content>", cseq),
         "CQDConnUser::OnExtensionQueryRsp() : cannot find transid. rsp transid=",
         "CQDConnUser::OnExtensionQueryRsp() : invalid cmd type. type="},
        {0x36350110, "", "CQDConnUser::OnChangeUserPasswordRsp() : cannot find transid. rsp transid=",
         "CQDConnUser::OnChangeUserPasswordRsp() : invalid cmd type. type="},
        // The area answer's own wording.
        {0x36350112, DeviceBody("System", "<content><ret-code>200</ret-code></content>", cseq),
         "CQDConnUser::OnOnQueryQdoAreaInfoRsp() : cannot find request. rsp transid=",
         "CQDConnUser::OnOnQueryQdoAreaInfoRsp() : invalid type. type="},
        {0x36350118, DeviceBody("System", "<content><url>u</url></content>", cseq),
         "CQDConnUser::OnGetWebServiceUrlRsp() : cannot find transid. rsp transid=",
         "CQDConnUser::OnGetWebServiceUrlRsp() : invalid cmd type. type="},
        {0x3635011A, "", "CQDConnUser::OnStateNotifyQDSRsp() : cannot find transid. rsp transid=",
         "CQDConnUser::OnStateNotifyQDSRsp() : invalid cmd type. type="},
        {0x3635011C, DeviceBody("System", "<content><command>1</command></content>", cseq),
         "CQDConnUser::OnGetDeviceInfoRsp() : cannot find transid. rsp transid=",
         "CQDConnUser::OnGetDeviceInfoRsp() : invalid cmd type. type="},
        {0x36350124, DeviceBody("System", "<content><virt-code>V</virt-code></content>", cseq),
         "CQDConnUser::OnExtensionQuery2Rsp() : cannot find transid. rsp transid=",
         "CQDConnUser::OnExtensionQuery2Rsp() : invalid cmd type. type="},
        {0x36350402, "", "CQDConnUser::OnAlarmRsp() : cannot find transid. rsp transid=",
         "CQDConnUser::OnAlarmRsp() : invalid cmd type. type="},
    };
}

TEST_F(DeviceServices, AnswerEndsOnlyTheRequestItBelongsTo) {
    const std::string identity =
        " deviceid=dev-1 ip=127.0.0.1 port=" + std::to_string(device.Port()) + " mac=00:11:22:33:44:55.";
    // None waits: nothing happens.
    for (const Answer& a : Answers(4242)) {
        SCOPED_TRACE(a.code);
        const std::size_t mark = CurrentLogText().size();
        Send(a.code, 4242, a.body, 200);
        ExpectNothingMore();
        EXPECT_NE(CurrentLogText().find(a.unmatched + std::string("4242") + identity, mark), std::string::npos);
    }
    // A notification waits: the other answers with its cseq leave it
    // waiting, and its own ends it.
    QD_KeepAliveInfo settings{60000, 3, 5000};
    ASSERT_EQ(stack.SetKeepAliveInfo(&settings), 0u);
    uint32_t seq = 0;
    const QD_EventAgent agent{};
    ASSERT_EQ(conn->NotifyQDC(&seq, 1, &agent), 0u);
    device.Receive();
    for (const Answer& a : Answers(seq)) {
        if (a.code == 0x3635010A) continue;
        SCOPED_TRACE(a.code);
        const std::size_t mark = CurrentLogText().size();
        Send(a.code, seq, a.body, 200);
        ExpectNothingMore();
        // The notification's kind.
        EXPECT_NE(CurrentLogText().find(a.otherKind + std::string("13") + identity, mark), std::string::npos);
    }
    EXPECT_EQ(conn->PendingCount(), 1u);
    // Nor does any answer on a connection that is not registered, its own
    // included, nor one with another session token.
    const struct {
        uint32_t status;
        uint32_t token;
        const char* line;
    } strays[] = {{CQDConnUser::kRegistering, token, "invalid status."},
                  {CQDConnUser::kRegistered, token + 1, "invalid auth."}};
    for (const auto& stray : strays) {
        conn->m_nStatus = stray.status;
        for (const Answer& a : Answers(seq)) {
            SCOPED_TRACE(std::string(stray.line) + " " + std::to_string(a.code));
            const std::string unmatched = a.unmatched;
            const std::string handler = unmatched.substr(0, unmatched.find(" : ") + 3);
            const std::size_t mark = CurrentLogText().size();
            device.SendTo(port, Message(a.code, seq, stray.token, 200, a.body));
            ExpectNothingMore();
            EXPECT_TRUE(LogHasInOrder("Error", {handler + stray.line + identity}, mark));
        }
    }
    conn->m_nStatus = CQDConnUser::kRegistered;
    EXPECT_EQ(conn->PendingCount(), 1u);
    Send(0x3635010A, seq, Answers(seq)[0].body, 200);
    SeenEvent seen{};
    ASSERT_TRUE(events.Wait(QD_EVENT_NOTIFY_QDC, &seen, QD_NOTIFY_QDC_RSP));
    EXPECT_EQ(seen.seq, seq);
    EXPECT_EQ(seen.record.notifyQdcResult.result, QD_RESULT_OK);
    EXPECT_EQ(conn->PendingCount(), 0u);
}

// What an answer's event tells, pointed records included, in a line of text.
std::string Describe(const QD_EventRecord& e) {
    std::string text = std::to_string(e.head.eventClass) + "/" + std::to_string(e.head.kind) + " ";
    switch (e.head.eventClass) {
        case QD_EVENT_QDO_AREA:
            text += std::to_string(e.qdoArea.result);
            if (e.qdoArea.list != nullptr) {
                text += " " + std::to_string(e.qdoArea.list->count);
                for (int32_t i = 0; i < e.qdoArea.list->count && i < 20; ++i) {
                    const QD_GrantConfigDev& q = e.qdoArea.list->entries[i];
                    text += std::string(" ") + q.telNum + "," + q.deviceId + "," + q.displayName;
                }
            }
            break;
        case QD_EVENT_WEB_SERVICE_URL:
            text += std::to_string(e.webServiceUrl.result) + " " + e.webServiceUrl.url->url + "," +
                    e.webServiceUrl.url->userName + "," + e.webServiceUrl.url->password;
            break;
        case QD_EVENT_STATE_NOTIFY:
            text += std::to_string(e.stateNotifyResult.result);
            break;
        case QD_EVENT_DEVICE_INFO:
            text += std::to_string(e.deviceInfo.result) + " " + std::to_string(e.deviceInfo.command) + "," +
                    e.deviceInfo.deviceId + "," +
                    (e.deviceInfo.data == nullptr
                         ? std::string("null")
                         : std::string(reinterpret_cast<const char*>(e.deviceInfo.data), e.deviceInfo.length));
            break;
        case QD_EVENT_EXTENSION:
            text += std::to_string(e.extension.count) + " " + e.extension.from.deviceId + ">" + e.extension.to.deviceId;
            if (e.extension.list != nullptr) {
                for (int32_t i = 0; i < e.extension.count; ++i)
                    text += std::string(" ") + std::to_string(e.extension.list[i].endType) + "," +
                            e.extension.list[i].telNum + "," + e.extension.list[i].deviceId;
            }
            break;
        case QD_EVENT_EXT_QUERY2:
            text += std::to_string(e.extQuery2.u.answer->result) + " " + e.extQuery2.u.answer->info.deviceId + "," +
                    e.extQuery2.u.answer->info.virtCode;
            break;
        case QD_EVENT_ALARM:
            text += std::to_string(e.alarmResult.result);
            break;
        default:
            text += "?";
    }
    return text;
}

// The answers that no request of the library waits for still make their
// events when one does.
TEST_F(DeviceServices, AnswersOfEveryKindReachTheHost) {
    QD_KeepAliveInfo settings{60000, 3, 5000};
    ASSERT_EQ(stack.SetKeepAliveInfo(&settings), 0u);
    const std::string damaged = "<qd_msg><content>";
    struct Case {
        const char* name;
        uint32_t pendingType;
        uint32_t code;
        uint16_t status;
        std::string content; // under the short header; with parties for 1/12
        std::string seen;
        const char* outcome = nullptr; // the Info line the answer is logged with, if any
    } cases[] = {
        {"area", 19, 0x36350112, 200,
         "<content><ret-code>200</ret-code><qdo-info><num>1</num><qdo><tel-num>101</tel-num>"
         "<device-id>O1</device-id><display-name>Gate</display-name></qdo></qdo-info></content>",
         "23/2 0 1 101,O1,Gate", "CQDConnUser::OnOnQueryQdoAreaInfoRsp() : command ok. deviceid="},
        {"area refused", 19, 0x36350112, 801, "<content><ret-code>801</ret-code></content>", "23/2 -7",
         "CQDConnUser::OnOnQueryQdoAreaInfoRsp() : command refused. deviceid="},
        {"web service", 25, 0x36350118, 200,
         "<content><url>u</url><user-name>n</user-name><password>p</password></content>", "27/2 0 u,n,p"},
        {"web service refused", 25, 0x36350118, 801, "", "27/2 -7 ,,"},
        {"web service damaged", 25, 0x36350118, 200, damaged, "27/2 -7 ,,"},
        {"state", 26, 0x3635011A, 200, "", "28/2 0"},
        {"state refused", 26, 0x3635011A, 603, "", "28/2 -7"},
        {"device information", 27, 0x3635011C, 200,
         "<content><command>5</command><device-id>O1</device-id><extra-data>MDEyMzQ1Njc4OQ==</extra-data>"
         "</content>",
         "29/2 0 5,O1,0123456789"},
        {"device information refused", 27, 0x3635011C, 801, "", "29/2 -7 0,,null"},
        {"extensions", 12, 0x3635010C, 200,
         "<content><ret-code>200</ret-code><agent-info><exyension-num>2</exyension-num><agent><end-type>51"
         "</end-type><tel-num>A</tel-num><device-id>H1</device-id></agent><agent><tel-num>B</tel-num></agent>"
         "</agent-info></content>",
         "21/2 2 C1>S1 51,A,H1 0,B,"},
        // The message reads no parties from a refusal.
        {"extensions refused", 12, 0x3635010C, 603, "<content><ret-code>603</ret-code></content>", "21/2 -1 >"},
        {"extensions damaged", 12, 0x3635010C, 200, damaged, "21/2 -7 >"},
        {"second query", 137, 0x36350124, 200, "<content><device-id>O1</device-id><virt-code>V9</virt-code></content>",
         "153/2 0 O1,V9"},
        {"second query refused", 137, 0x36350124, 603,
         "<content><device-id>O1</device-id><virt-code>V9</virt-code></content>", "153/2 -7 ,"},
        {"alarm", 9, 0x36350402, 200, "", "9/2 0"},
        {"alarm refused", 9, 0x36350402, 603, "", "9/2 -7"},
    };
    uint32_t cseq = 90000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++cseq;
        ASSERT_NE(conn->AddPending(c.pendingType, cseq, 0), 0);
        std::string seen;
        events.SetAnswer([&](QD_EventRecord& e) {
            if (e.head.eventClass != QD_EVENT_KEEPALIVE) seen = Describe(e);
            return 0u;
        });
        std::string body;
        if (c.content == damaged)
            body = c.content;
        else if (c.code == 0x3635010C)
            body = PartiesBody(c.content, cseq);
        else if (!c.content.empty())
            body = DeviceBody("System", c.content, cseq);
        const std::size_t mark = CurrentLogText().size();
        Send(c.code, cseq, body, c.status);
        SeenEvent event{};
        ASSERT_TRUE(events.Wait(static_cast<uint32_t>(std::stoul(c.seen)), &event));
        EXPECT_EQ(event.seq, cseq);
        EXPECT_EQ(event.connId, connId);
        ExpectNothingMore();
        EXPECT_EQ(seen, c.seen);
        if (c.outcome != nullptr) {
            EXPECT_TRUE(LogHasInOrder("Info",
                                      {c.outcome + std::string("dev-1 ip=127.0.0.1 port=") +
                                       std::to_string(device.Port()) + " mac=00:11:22:33:44:55."},
                                      mark));
        }
        EXPECT_EQ(conn->PendingCount(), 0u);
    }
}

// The largest device information and the longest extension list, every
// text at its longest and escaped at every character, still fit one
// message of the most blocks a message may have.
TEST(DeviceServiceLimits, LargestAnswersFitOneMessage) {
    CQDMsgBuf pool;
    ASSERT_TRUE(pool.Init());
    auto fits = [&pool](CQDMsg& msg) {
        qds::BlockChain chain = qds::BlockChain::Take(pool);
        return chain && msg.EncodeToBlock(chain.Get()) == 0;
    };
    CQDGetDevInfoRspMsg info;
    info.m_nMsgType = 0x3536011C;
    info.m_nCSeq = 0xFFFFFFFFu;
    info.m_nStatus = 200;
    info.m_content.command = INT32_MIN;
    std::memset(info.m_content.deviceId, '"', sizeof info.m_content.deviceId - 1);
    info.m_content.data.assign(QD_DEVICE_INFO_MAX, 0xFF);
    EXPECT_TRUE(fits(info));

    CQDExtensionRspMsg extensions;
    extensions.m_nMsgType = 0x3536010C;
    extensions.m_nCSeq = 0xFFFFFFFFu;
    extensions.m_nStatus = 200;
    for (qds::msg::QDAgentRecord* party : {&extensions.m_from, &extensions.m_to}) {
        party->endType = 0xFF;
        std::memset(party->displayName, '\'', sizeof party->displayName - 1);
        std::memset(party->deviceId, '\'', sizeof party->deviceId - 1);
        std::memset(party->host, '\'', sizeof party->host - 1);
    }
    QD_ExtensionAgentRecord entry{};
    entry.endType = 0xFF;
    std::memset(entry.telNum, '"', sizeof entry.telNum - 1);
    std::memset(entry.ipAddress, '"', sizeof entry.ipAddress - 1);
    std::memset(entry.deviceId, '"', sizeof entry.deviceId - 1);
    extensions.m_list.assign(QD_EXTENSION_MAX, entry);
    EXPECT_TRUE(fits(extensions));
}

} // namespace
} // namespace qds::stack::test
