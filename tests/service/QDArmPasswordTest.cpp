// The arming password with a console registered to the instance: the
// host's query goes out and ends in its answer or its time-out; the
// console's query is answered with what the host wrote; its change notice
// reaches the host. No password ever reaches the log.
#include <cstring>
#include <string>

#include "service/AlarmServiceTestSupport.h"

namespace qds::stack::test {
namespace {

constexpr uint32_t kQueryOut = 0x35330125; // always to an indoor unit's role
constexpr uint32_t kQueryAnswerIn = 0x36350126;
constexpr uint32_t kQueryIn = 0x36350125;
constexpr uint32_t kQueryAnswerOut = 0x35360126;
constexpr uint32_t kNoticeIn = 0x36350127;
constexpr uint32_t kNoticeAnswerOut = 0x35360128;
constexpr uint32_t kNoticeAnswerIn = 0x36350128;

constexpr const char* kSecret = "Pw-7319-secret";

std::string Received(uint32_t cseq, const std::string& content) {
    return std::string(kXmlDecl) + "<qd_msg><header><method>System</method><cseq>" + std::to_string(cseq) +
           "</cseq></header>" + content + "</qd_msg>";
}

std::string Sent(const std::string& content) {
    return std::string(kXmlDecl) +
           "<qd_msg><header><method>System</method><action>qds to qdc unknown</action><cseq>7</cseq></header>" +
           content + "</qd_msg>";
}

std::string PasswordContent(const std::string& password) {
    return "<content><password>" + password + "</password></content>";
}

class ArmPasswordService : public RegisteredDevice {
protected:
    ArmPasswordService() : RegisteredDevice(QD_ROLE_QDC) {}

    // Copies what the answer events point to.
    void WatchAnswers() {
        events.SetAnswer([this](QD_EventRecord& e) {
            if (e.head.eventClass == QD_EVENT_ARM_PWD_QUERY && e.head.kind == QD_ARM_PWD_QUERY_RSP)
                answer = *e.armPwd.u.answer;
            if (e.head.eventClass == QD_EVENT_ARM_PWD_NOTIFY && e.head.kind == QD_ARM_PWD_NOTIFY_RSP)
                notifyResult = *e.armPwd.u.result;
            return 0u;
        });
    }

    // The record of an answer event: the pointer at byte 16 alone.
    static void ExpectPointerOnly(const SeenEvent& seen, uint32_t eventClass, uint32_t kind) {
        QD_EventRecord want{};
        want.armPwd.eventClass = eventClass;
        want.armPwd.kind = kind;
        want.armPwd.u.answer = seen.record.armPwd.u.answer;
        EXPECT_NE(want.armPwd.u.answer, nullptr);
        EXPECT_EQ(std::memcmp(seen.record.raw, want.raw, sizeof want.raw), 0);
    }

    QD_ArmPwdQueryResult answer{};
    int32_t notifyResult = 1;
};

TEST_F(ArmPasswordService, QueryGoesToAnIndoorUnitAndEndsInItsAnswerOrTimeOut) {
    WatchAnswers();
    struct Case {
        uint16_t status; // 0: no answer comes
        std::string content;
        int32_t result;
        std::string password;
    } cases[] = {
        {200, PasswordContent(kSecret), QD_RESULT_OK, kSecret},
        {200, "<content/>", QD_RESULT_OK, ""},
        {200, PasswordContent(std::string(70, 'p')), QD_RESULT_OK, std::string(63, 'p')},
        {603, PasswordContent(kSecret), QD_RESULT_REFUSED, ""},
        {200, "<content><password>", QD_RESULT_REFUSED, ""}, // damaged
        {0, "", QD_RESULT_TIMEOUT, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        answer = {};
        uint32_t seq = 0;
        ASSERT_EQ(conn->ArmPwdQuery(&seq), 0u);
        EXPECT_NE(seq, 0u);
        EXPECT_EQ(device.Receive(), Expected(kQueryOut, seq, 0, "")); // the header alone
        if (c.status != 0) Send(kQueryAnswerIn, seq, Received(seq, c.content), c.status);
        SeenEvent seen{};
        ASSERT_TRUE(events.Wait(QD_EVENT_ARM_PWD_QUERY, &seen, QD_ARM_PWD_QUERY_RSP));
        EXPECT_EQ(seen.seq, seq);
        EXPECT_EQ(seen.connId, connId);
        ExpectPointerOnly(seen, QD_EVENT_ARM_PWD_QUERY, QD_ARM_PWD_QUERY_RSP);
        QD_ArmPwdQueryResult want{};
        want.result = c.result;
        std::strcpy(want.password, c.password.c_str());
        EXPECT_EQ(std::memcmp(&answer, &want, sizeof want), 0) << answer.result << " " << answer.password;
        // Reported once: a late answer reaches no one.
        Send(kQueryAnswerIn, seq, Received(seq, c.content), 200);
        ExpectNothingMore();
    }
    EXPECT_EQ(conn->PendingCount(), 0u);

    uint32_t seq = 77;
    conn->m_nStatus.store(CQDConnUser::kRegistering);
    EXPECT_EQ(conn->ArmPwdQuery(&seq), QD_ERR_STATUS);
    EXPECT_EQ(QD_GetLastError(), QD_ERR_STATUS);
    EXPECT_EQ(seq, 77u);
    conn->m_nStatus.store(CQDConnUser::kRegistered);
    ExpectNothingMore();
}

TEST_F(ArmPasswordService, APeersQueryIsAnsweredWithWhatTheHostWrote) {
    char elsewhere[QD_ARM_PASSWORD_SIZE] = "not-this-one";
    struct Case {
        const char* what;
        std::string written; // into the field
        uint32_t answer;
        bool redirect; // the host points the event at a field of its own
        uint16_t status;
        std::string content;
    } cases[] = {
        {"accepted", kSecret, 0, false, 200, PasswordContent(kSecret)},
        {"left empty", "", 0, false, 200, "<content/>"},
        {"field filled", std::string(64, 'x'), 0, false, 200, PasswordContent(std::string(63, 'x'))},
        {"refused", kSecret, 1, false, 603, "<content/>"},
        {"elsewhere", "", 0, true, 200, "<content/>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool handedEmpty = false;
        events.SetAnswer([&](QD_EventRecord& e) {
            char* field = e.armPwd.u.password;
            const char zero[QD_ARM_PASSWORD_SIZE] = {};
            handedEmpty = std::memcmp(field, zero, sizeof zero) == 0;
            std::memcpy(field, c.written.data(), c.written.size());
            if (c.redirect) e.armPwd.u.password = elsewhere;
            return c.answer;
        });
        Send(kQueryIn, 7, "<broken"); // a body is never read
        SeenEvent seen{};
        ASSERT_TRUE(events.Wait(QD_EVENT_ARM_PWD_QUERY, &seen, QD_ARM_PWD_QUERY_REQ));
        EXPECT_TRUE(handedEmpty);
        EXPECT_EQ(seen.connId, connId);
        EXPECT_EQ(seen.seq, 0u);
        EXPECT_EQ(device.Receive(), Expected(kQueryAnswerOut, 7, c.status, Sent(c.content)));
    }
}

TEST_F(ArmPasswordService, AChangeNoticeReachesTheHostAndIsAnsweredWithItsVerdict) {
    std::string handed;
    for (bool refuse : {false, true}) {
        events.SetAnswer([&handed, refuse](QD_EventRecord& e) {
            handed = e.armPwd.u.newPassword;
            return refuse ? 1u : 0u;
        });
        Send(kNoticeIn, 7, Received(7, PasswordContent(std::string(70, 'n'))));
        SeenEvent seen{};
        ASSERT_TRUE(events.Wait(QD_EVENT_ARM_PWD_NOTIFY, &seen, QD_ARM_PWD_NOTIFY_REQ));
        EXPECT_EQ(handed, std::string(63, 'n'));
        ExpectPointerOnly(seen, QD_EVENT_ARM_PWD_NOTIFY, QD_ARM_PWD_NOTIFY_REQ);
        EXPECT_EQ(device.Receive(), Expected(kNoticeAnswerOut, 7, refuse ? 603 : 200, "")); // the header alone
    }
}

TEST_F(ArmPasswordService, ANoticesAnswerFindsOnlyARequestOfItsOwnType) {
    QD_KeepAliveInfo settings{60000, 3, 10000};
    ASSERT_EQ(stack.SetKeepAliveInfo(&settings), 0u);
    uint32_t querySeq = 0;
    ASSERT_EQ(conn->ArmPwdQuery(&querySeq), 0u);
    device.Receive();
    const std::size_t mark = CurrentLogText().size();
    Send(kNoticeAnswerIn, querySeq, "", 200);
    Send(kNoticeAnswerIn, querySeq + 500, "", 200);
    ExpectNothingMore();
    const std::string log = CurrentLogText().substr(mark);
    EXPECT_NE(log.find("CQDConnUser::OnArmPwdChgNotifyRsp() : invalid cmd type. type=138 deviceid=dev-1"),
              std::string::npos);
    EXPECT_NE(log.find("CQDConnUser::OnArmPwdChgNotifyRsp() : cannot find transid. rsp transid=" +
                       std::to_string(querySeq + 500) + " deviceid=dev-1"),
              std::string::npos);
    EXPECT_EQ(conn->PendingCount(), 1u); // the query still waits

    // No request of the library makes one; an entry made here stands for it.
    WatchAnswers();
    for (auto [status, result] : {std::pair{200, QD_RESULT_OK}, std::pair{801, QD_RESULT_REFUSED}}) {
        const uint32_t seq = conn->NextTransId();
        ASSERT_NE(conn->AddPending(139, seq, 0), 0);
        Send(kNoticeAnswerIn, seq, "", static_cast<uint16_t>(status));
        SeenEvent seen{};
        ASSERT_TRUE(events.Wait(QD_EVENT_ARM_PWD_NOTIFY, &seen, QD_ARM_PWD_NOTIFY_RSP));
        EXPECT_EQ(seen.seq, seq);
        ExpectPointerOnly(seen, QD_EVENT_ARM_PWD_NOTIFY, QD_ARM_PWD_NOTIFY_RSP);
        EXPECT_EQ(notifyResult, result);
    }
}

TEST_F(ArmPasswordService, AnotherTokenAWrongStateOrADamagedNoticeGetsNothingAndNoPasswordIsLogged) {
    const std::string notice = Received(7, PasswordContent(kSecret));
    for (uint32_t code : {kQueryIn, kNoticeIn}) {
        SCOPED_TRACE(code);
        conn->m_nStatus.store(CQDConnUser::kRegistering);
        SendWithToken(code, 7, token + 1, notice);
        ExpectNothingMore();
        Send(code, 7, notice);
        ExpectNothingMore();
        conn->m_nStatus.store(CQDConnUser::kRegistered);
    }
    Send(kNoticeIn, 7, "<qd_msg><content><password>" + std::string(kSecret));
    ExpectNothingMore();

    // Every path above and in the other tests of this file, with the
    // password in flight: none of it is logged.
    events.SetAnswer([](QD_EventRecord& e) {
        if (e.head.eventClass == QD_EVENT_ARM_PWD_QUERY) std::strcpy(e.armPwd.u.password, kSecret);
        return 0u;
    });
    Send(kQueryIn, 7, "");
    ASSERT_TRUE(events.Wait(QD_EVENT_ARM_PWD_QUERY, nullptr, QD_ARM_PWD_QUERY_REQ));
    EXPECT_EQ(device.Receive(), Expected(kQueryAnswerOut, 7, 200, Sent(PasswordContent(kSecret))));
    Send(kNoticeIn, 7, notice);
    ASSERT_TRUE(events.Wait(QD_EVENT_ARM_PWD_NOTIFY, nullptr, QD_ARM_PWD_NOTIFY_REQ));
    EXPECT_EQ(WordAt(device.Receive(), 8), kNoticeAnswerOut);
    uint32_t seq = 0;
    ASSERT_EQ(conn->ArmPwdQuery(&seq), 0u);
    device.Receive();
    Send(kQueryAnswerIn, seq, Received(seq, PasswordContent(kSecret)), 200);
    Send(kQueryAnswerIn, seq, Received(seq, PasswordContent(kSecret)), 200); // late
    ASSERT_TRUE(events.Wait(QD_EVENT_ARM_PWD_QUERY, nullptr, QD_ARM_PWD_QUERY_RSP));
    ExpectNothingMore();
    EXPECT_EQ(CurrentLogText().find(kSecret), std::string::npos);
}

} // namespace
} // namespace qds::stack::test
