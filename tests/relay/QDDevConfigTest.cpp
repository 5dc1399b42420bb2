// Device configuration: queries for this instance's own device S1 are
// answered by the host; others pass between the devices.
#include <qds/QDApi.h>

#include <cstring>

#include "relay/RelayTestSupport.h"

namespace qds::relay::test {
namespace {

class DevConfigRelay : public RelayStack {
protected:
    void SetUp() override {
        RelayStack::SetUp();
        QD_RegisterInfo local{};
        local.uaType = kQds;
        std::strcpy(local.deviceId, "S1");
        ASSERT_EQ(stack.SetLocalInfo(&local), 0u);
    }
};

const std::string kHtoS = Party("from", "H1", kQdh) + Party("to", "S1", kQds);
const std::string kHtoO = Party("from", "H1", kQdh) + Party("to", "O1", kQdo);
const std::string kStoO = Party("from", "S1", kQds) + Party("to", "O1", kQdo);

const std::string kInfo =
    "<info><type>1</type><type-ext>ext</type-ext><software><version>3</version><build-date>20240101</build-date>"
    "</software><hardware><version>2</version><build-date>20230101</build-date></hardware><model>M1</model>"
    "<device-id>S1</device-id><serial-no>SN9</serial-no><extra-data1>x</extra-data1></info>";

QD_DevConfig Config() {
    QD_DevConfig config{};
    config.type = 1;
    std::strcpy(config.typeExt, "ext");
    config.softwareVersion = 3;
    config.softwareBuildDate = 20240101;
    config.hardwareVersion = 2;
    config.hardwareBuildDate = 20230101;
    std::strcpy(config.model, "M1");
    std::strcpy(config.deviceId, "S1");
    std::strcpy(config.serialNo, "SN9");
    std::strcpy(config.extraData, "x");
    return config;
}

Bytes Query(uint8_t to, uint32_t cseq, uint32_t token, int type, const std::string& parties) {
    const std::string action = std::string("qdh to ") + (to == kQds ? "qds" : "qdo") + " unknown";
    return Message(
        Code(kQdh, to, 1, 33), cseq, token, 0,
        Doc(Header("System", action, cseq, parties), "<content><type>" + std::to_string(type) + "</type></content>"));
}

Bytes Answer(uint8_t from, uint8_t to, uint32_t cseq, uint32_t token, uint16_t status, const std::string& parties,
             const std::string& content) {
    auto name = [](uint8_t role) { return role == kQds ? "qds" : role == kQdo ? "qdo" : "qdh"; };
    return Message(Code(from, to, 1, 34), cseq, token, status,
                   Doc(Header("System", std::string(name(from)) + " to " + name(to) + " unknown", cseq, parties),
                       "<content>" + content + "</content>"));
}

TEST_F(DevConfigRelay, QueryForThisDeviceIsAnsweredByTheHost) {
    struct Case {
        int type;
        uint32_t result;
        uint16_t status;
        std::string content;
    } cases[] = {
        {1, 0, 200, "<type>1</type>" + kInfo},
        {2, 0, 200, "<type>2</type>"},
        {1, static_cast<uint32_t>(QD_RESULT_REFUSED), 801, "<type>0</type>"},
        {1, ~0u, 0, "<type>0</type>"},
    };
    uint32_t cseq = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        ++cseq;
        QD_DevConfigReply seen{};
        events.SetAnswer([&](QD_EventRecord& record) {
            QD_DevConfigReply* reply = record.devConfig.reply;
            seen = *reply;
            *reply->config = Config();
            return c.result;
        });
        Send(qdh, Query(kQds, cseq, qdh.token, c.type, kHtoS));
        EXPECT_EQ(Next(qdh), Answer(kQds, kQdh, cseq, qdh.token, c.status, kHtoS, c.content));
        SeenEvent event{};
        ASSERT_TRUE(events.Wait(QD_EVENT_DEV_CONFIG, &event, QD_DEV_CONFIG_QUERY));
        EXPECT_EQ(event.connId, qdh.connId);
        EXPECT_STREQ(event.record.devConfig.to.deviceId, "S1");
        EXPECT_EQ(seen.type, c.type);
        EXPECT_EQ(seen.result, 0);
        EXPECT_NE(seen.config, nullptr);
        events.SetAnswer(nullptr);
    }
    EXPECT_TRUE(Logged("CQDConnUser::OnGetDevConfigReq() : query type != 1."));
}

TEST_F(DevConfigRelay, QueryForAnotherDeviceIsRelayed) {
    const Bytes query = Query(kQdo, 20, qdh.token, 1, kHtoO);
    Send(qdh, query);
    EXPECT_EQ(Next(qdo), WithToken(query, qdo.token));
    EXPECT_EQ(Next(qdh), Answer(kQdo, kQdh, 20, qdh.token, 100, kHtoO, "<type>0</type>"));
    ASSERT_TRUE(events.Wait(QD_EVENT_DEV_CONFIG, nullptr, QD_DEV_CONFIG_QUERY));

    const std::string lost = Party("from", "H1", kQdh) + Party("to", "X9", kQdo);
    Send(qdh, Query(kQdo, 21, qdh.token, 1, lost));
    EXPECT_EQ(Next(qdh), Answer(kQdo, kQdh, 21, qdh.token, 802, lost, "<type>0</type>"));
    ASSERT_TRUE(events.Wait(QD_EVENT_DEV_CONFIG, nullptr, QD_DEV_CONFIG_QUERY));
    EXPECT_TRUE(Logged("CQDConnUser::OnGetDevConfigReq() : peer not find. from H1 to X9 trans id 21."));

    Conn(qdo).m_nStatus.store(CQDConnUser::kRegistering);
    Send(qdh, Query(kQdo, 22, qdh.token, 1, kHtoO));
    EXPECT_EQ(Next(qdh), Answer(kQdo, kQdh, 22, qdh.token, 803, kHtoO, "<type>0</type>"));
    ASSERT_TRUE(events.Wait(QD_EVENT_DEV_CONFIG, nullptr, QD_DEV_CONFIG_QUERY));
    Conn(qdo).m_nStatus.store(CQDConnUser::kRegistered);
    Settle(qdo);
}

TEST_F(DevConfigRelay, AnswerForAnotherDeviceGoesBackToItsAsker) {
    QD_DevConfigReply seen{};
    events.SetAnswer([&](QD_EventRecord& record) {
        seen = *record.devConfig.reply;
        seen.config = nullptr;
        return 0u;
    });
    const Bytes answer = Answer(kQdo, kQdh, 20, qdo.token, 806, kHtoO, "<type>0</type>");
    Send(qdo, answer);
    EXPECT_EQ(Next(qdh), WithToken(answer, qdh.token));
    SeenEvent event{};
    ASSERT_TRUE(events.Wait(QD_EVENT_DEV_CONFIG, &event, QD_DEV_CONFIG_ANSWER));
    EXPECT_EQ(event.seq, 0u);
    EXPECT_EQ(seen.result, QD_RESULT_STATUS_806);
    events.SetAnswer(nullptr);
    Settle(qdo);
}

// An answer whose asker is this device ends the query that waits for it,
// and only that.
TEST_F(DevConfigRelay, AnswerToAQueryOfThisDeviceEndsIt) {
    std::string model;
    events.SetAnswer([&](QD_EventRecord& record) {
        const QD_DevConfigReply* reply = record.devConfig.reply;
        model = reply->config != nullptr ? reply->config->model : "none";
        return 0u;
    });
    ASSERT_NE(Conn(qdo).AddPending(29, 77, 0), 0);
    ASSERT_NE(Conn(qdo).AddPending(13, 78, 0), 0);
    Send(qdo, Answer(kQdo, kQds, 77, qdo.token, 100, kStoO, "<type>1</type>"));
    Send(qdo, Answer(kQdo, kQds, 76, qdo.token, 200, kStoO, "<type>1</type>"));
    Send(qdo, Answer(kQdo, kQds, 78, qdo.token, 200, kStoO, "<type>1</type>"));
    Send(qdo, Answer(kQdo, kQds, 77, qdo.token, 200, kStoO, "<type>1</type>" + kInfo));
    SeenEvent event{};
    ASSERT_TRUE(events.Wait(QD_EVENT_DEV_CONFIG, &event, QD_DEV_CONFIG_ANSWER));
    EXPECT_EQ(event.seq, 77u);
    EXPECT_EQ(event.connId, qdo.connId);
    EXPECT_EQ(model, "M1");
    EXPECT_FALSE(Conn(qdo).FindPending(77, nullptr));
    EXPECT_TRUE(Conn(qdo).FindPending(78, nullptr));
    events.SetAnswer(nullptr);
    Settle(qdo);
    EXPECT_TRUE(Silent(qdh));
    const std::string identity =
        " deviceid=O1 ip=127.0.0.1 port=" + std::to_string(qdo.peer->Port()) + " mac=00:11:22:33:44:55.";
    EXPECT_TRUE(Logged("CQDConnUser::OnGetDevConfigRsp() : cannot find transid. rsp transid=76" + identity));
    EXPECT_TRUE(Logged("CQDConnUser::OnGetDevConfigRsp() : invalid cmd type. type=13" + identity));
}

// Neither a query nor an answer of a device that is not registered goes
// anywhere; the lines name the connection.
TEST_F(DevConfigRelay, QueryOrAnswerOfAnUnregisteredDeviceIsDropped) {
    const Bytes answer = Answer(kQdo, kQdh, 30, qdo.token, 200, kHtoO, "<type>0</type>");
    Conn(qdo).m_nStatus.store(CQDConnUser::kRegistering);
    Send(qdo, Query(kQds, 31, qdo.token, 1, Party("from", "O1", kQdo) + Party("to", "S1", kQds)));
    Send(qdo, answer);
    Send(qdo, WithToken(answer, qdo.token + 1));
    Settle(qdh);
    Conn(qdo).m_nStatus.store(CQDConnUser::kRegistered);
    EXPECT_TRUE(Silent(qdo));
    const std::string identity =
        " deviceid=O1 ip=127.0.0.1 port=" + std::to_string(qdo.peer->Port()) + " mac=00:11:22:33:44:55.";
    EXPECT_TRUE(Logged("CQDConnUser::OnGetDevConfigReq() : invalid status." + identity));
    EXPECT_TRUE(Logged("CQDConnUser::OnGetDevConfigRsp() : invalid status." + identity));
    EXPECT_TRUE(Logged("CQDConnUser::OnGetDevConfigRsp() : invalid auth. from H1 to O1 trans id 30."));
}

} // namespace
} // namespace qds::relay::test
