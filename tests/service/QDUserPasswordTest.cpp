// The user password change through real sockets: a scripted console asks
// the host to change a password, and the host asks the console.
#include "service/DeviceServiceTestSupport.h"

namespace qds::stack::test {
namespace {

using PasswordChange = DeviceService;

const std::string kLong63(63, 'p');

TEST_F(PasswordChange, PeerRequestReachesTheHostAndItsVerdictIsTheStatus) {
    struct Case {
        const char* name;
        uint32_t code; // as the device sent it
        std::string content;
        uint32_t answer;
        std::string oldSeen, newSeen;
        uint16_t status;
    } cases[] = {
        {"accepted", 0x3635010F, "<content><old>a1</old><new>b2</new></content>", 0, "a1", "b2", 200},
        {"refused with 801", 0x3635010F, "<content><old>a1</old><new>b2</new></content>", 1, "a1", "b2", 801},
        {"an empty text is left out; 63 characters arrive whole", 0x3635010F,
         "<content><new>" + kLong63 + "</new></content>", 0, "", kLong63, 200},
        // The answer names the connection's roles, whatever the request said.
        {"roles of the connection", 0x3435010F, "<content><old>x</old></content>", 0, "x", "", 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QD_PasswordChange handed{};
        events.SetAnswer([&](QD_EventRecord& e) {
            if (e.head.eventClass != QD_EVENT_PASSWORD) return 0u;
            if (e.passwordChange.change != nullptr) handed = *e.passwordChange.change;
            return c.answer;
        });
        Send(c.code, 7, DeviceBody("System", c.content));
        SeenEvent seen{};
        ASSERT_TRUE(events.Wait(QD_EVENT_PASSWORD, &seen));
        EXPECT_EQ(seen.connId, connId);
        EXPECT_EQ(seen.seq, 0u);
        EXPECT_EQ(seen.record.head.kind, QD_PASSWORD_CHANGE_REQ);
        EXPECT_NE(seen.record.passwordChange.change, nullptr);
        QD_PasswordChange expected{};
        std::memcpy(expected.oldPassword, c.oldSeen.data(), c.oldSeen.size());
        std::memcpy(expected.newPassword, c.newSeen.data(), c.newSeen.size());
        EXPECT_EQ(std::memcmp(&handed, &expected, sizeof handed), 0);
        QD_EventRecord rest = seen.record;
        rest.passwordChange = {};
        EXPECT_TRUE(AllZero(rest));
        // The header alone.
        EXPECT_EQ(device.Receive(), Expected(0x35360110, 7, c.status, ""));
    }
}

TEST_F(PasswordChange, HostRequestTravelsAndEndsInOneEvent) {
    struct Case {
        const char* name;
        uint16_t status; // 0: no answer
        int32_t result;
    } cases[] = {
        {"accepted", 200, QD_RESULT_OK},     {"not changed", 810, QD_RESULT_STATUS_810},
        {"refused", 801, QD_RESULT_REFUSED}, {"declined", 603, QD_RESULT_REFUSED},
        {"no answer", 0, QD_RESULT_TIMEOUT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t seq = 0;
        // An answer has all the time it needs; a time-out comes soon.
        QD_KeepAliveInfo settings{60000, 3, c.status != 0 ? 10000u : 300u};
        ASSERT_EQ(stack.SetKeepAliveInfo(&settings), 0u);
        ASSERT_EQ(conn->ChangeUserPassword(&seq, "old-pw-1", "new-pw-2"), 0u);
        EXPECT_EQ(device.Receive(),
                  Expected(0x3536010F, seq, 0,
                           StackBody("System", "qds to qdc password change request",
                                     "<content><old>old-pw-1</old><new>new-pw-2</new></content>", seq)));
        if (c.status != 0) Send(0x36350110, seq, "", c.status);
        SeenEvent seen{};
        ASSERT_TRUE(events.Wait(QD_EVENT_PASSWORD, &seen));
        EXPECT_EQ(seen.seq, seq);
        EXPECT_EQ(seen.connId, connId);
        EXPECT_EQ(seen.record.head.kind, QD_PASSWORD_CHANGE_RSP);
        EXPECT_EQ(seen.record.passwordChangeResult.result, c.result);
        QD_EventRecord rest = seen.record;
        rest.passwordChangeResult = {};
        EXPECT_TRUE(AllZero(rest));
        // A late answer finds nothing: the host heard once.
        Send(0x36350110, seq, "", 200);
        ExpectNothingMore();
    }
}

TEST_F(PasswordChange, EmptyTextIsLeftOut) {
    uint32_t seq = 0;
    ASSERT_EQ(conn->ChangeUserPassword(&seq, "", "n"), 0u);
    EXPECT_EQ(device.Receive(), Expected(0x3536010F, seq, 0,
                                         StackBody("System", "qds to qdc password change request",
                                                   "<content><new>n</new></content>", seq)));
}

TEST_F(PasswordChange, RefusedRequestsSendNothing) {
    const std::string long64(64, 'q');
    uint32_t seq = 12345;
    EXPECT_EQ(conn->ChangeUserPassword(&seq, long64.c_str(), "n"), QD_ERR_INVALID_PARAM);
    EXPECT_EQ(conn->ChangeUserPassword(&seq, "o", long64.c_str()), QD_ERR_INVALID_PARAM);
    EXPECT_EQ(conn->ChangeUserPassword(&seq, kLong63.c_str(), kLong63.c_str()), 0u);
    EXPECT_EQ(BodyOf(device.Receive()),
              StackBody("System", "qds to qdc password change request",
                        "<content><old>" + kLong63 + "</old><new>" + kLong63 + "</new></content>", seq));
    const uint32_t sent = seq;
    conn->m_nStatus = CQDConnUser::kRegistering;
    EXPECT_EQ(conn->ChangeUserPassword(&seq, "o", "n"), QD_ERR_STATUS);
    conn->m_nStatus = CQDConnUser::kRegistered;
    EXPECT_EQ(seq, sent);
    ExpectNothingMore();
}

TEST_F(PasswordChange, NoPasswordIsLogged) {
    // Both directions, with a log line each way: a refused request, a
    // refusal, a time-out and an answer that finds nothing.
    uint32_t seq = 0;
    ASSERT_EQ(conn->ChangeUserPassword(&seq, "Sent-Old-Qz1", "Sent-New-Qz2"), 0u);
    device.Receive();
    ASSERT_TRUE(events.Wait(QD_EVENT_PASSWORD, nullptr, QD_PASSWORD_CHANGE_RSP));
    EXPECT_EQ(conn->ChangeUserPassword(&seq, ("Cut-Old-Qz3" + std::string(60, 'x')).c_str(), "n"),
              QD_ERR_INVALID_PARAM);
    RefuseClass(QD_EVENT_PASSWORD);
    Send(0x3635010F, 8, DeviceBody("System", "<content><old>Got-Old-Qz4</old><new>Got-New-Qz5</new></content>"));
    ASSERT_TRUE(events.Wait(QD_EVENT_PASSWORD, nullptr, QD_PASSWORD_CHANGE_REQ));
    device.Receive();
    SendWithToken(0x3635010F, 9, token + 1, DeviceBody("System", "<content><old>Bad-Old-Qz6</old></content>"));
    ExpectNothingMore();
    const std::string log = CurrentLogText();
    ASSERT_FALSE(log.empty());
    for (const char* secret : {"Qz1", "Qz2", "Qz3", "Qz4", "Qz5", "Qz6"})
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
}

} // namespace
} // namespace qds::stack::test
