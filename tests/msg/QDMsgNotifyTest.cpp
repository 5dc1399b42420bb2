#include "msg/QDMsgNotify.h"

#include "msg/MsgTestSupport.h"

namespace qds::msg::test {
namespace {

using NotifyMsg = MsgTest;

std::string Doc(const std::string& header, const std::string& content) {
    return std::string(kDecl) + "<qd_msg>" + header + content + "</qd_msg>";
}

std::string FlatBody(const std::vector<uint8_t>& flat) {
    return flat.size() < 32 ? std::string() : std::string(flat.begin() + 32, flat.end());
}

QDAgentRecord Agent(uint8_t endType, const char* displayName, const char* deviceId, const char* host) {
    QDAgentRecord agent{};
    agent.endType = endType;
    std::strcpy(agent.displayName, displayName);
    std::strcpy(agent.deviceId, deviceId);
    std::strcpy(agent.host, host);
    return agent;
}

QD_ExtensionAgentRecord Extension(uint8_t endType, const char* telNum, const char* deviceId, const char* ipAddress) {
    QD_ExtensionAgentRecord entry{};
    entry.endType = endType;
    std::strcpy(entry.telNum, telNum);
    std::strcpy(entry.deviceId, deviceId);
    std::strcpy(entry.ipAddress, ipAddress);
    return entry;
}

const char* const kParties =
    "<from><device-id>S1</device-id><end-type>53</end-type></from>"
    "<to><device-id>C1</device-id><end-type>54</end-type></to>";

template <class Msg>
void Address(Msg& msg, uint32_t code) {
    msg.m_nMsgType = code;
    msg.m_nCSeq = 7;
    msg.m_from = Agent(0x35, "", "S1", "");
    msg.m_to = Agent(0x36, "", "C1", "");
}

TEST_F(NotifyMsg, RequestsDescribeTheirAgent) {
    const QDAgentRecord agent = Agent(0, "", "A1", "10.0.0.9");
    CQDNotifyReqMsg notify;
    Address(notify, 0x35360109);
    notify.m_content.agent = agent;
    EXPECT_EQ(EncodeBlock(notify).Body(),
              Doc(std::string("<header><method>System</method><action>qds to qdc notify request</action>"
                              "<cseq>7</cseq>") +
                      kParties + "</header>",
                  "<content><agent-info><notify-state>0</notify-state><device-id>A1</device-id>"
                  "<ip-address>10.0.0.9</ip-address></agent-info></content>"));
    // The flat form names one direction whatever the code.
    notify.m_nMsgType = 0x34360109;
    notify.m_content.notifyState = -1;
    notify.m_content.agent = Agent(0x34, "Gate", "A1", "");
    EXPECT_EQ(FlatBody(EncodeFlat(notify)),
              Doc(std::string("<header><method>NOTIFY</method><action>QDS_TO_QDC_NOTIFY_REQ</action><cseq>7</cseq>") +
                      kParties + "</header>",
                  "<content><agent-info><notify-state>-1</notify-state><end-type>52</end-type>"
                  "<display-name>Gate</display-name><device-id>A1</device-id></agent-info></content>"));

    CQDExtensionReqMsg extension;
    Address(extension, 0x3435010b);
    extension.m_content = agent;
    EXPECT_EQ(EncodeBlock(extension).Body(),
              Doc(std::string("<header><method>System</method><action>qdo to qds extention request</action>"
                              "<cseq>7</cseq>") +
                      kParties + "</header>",
                  "<content><agent-info><device-id>A1</device-id><ip-address>10.0.0.9</ip-address></agent-info>"
                  "</content>"));
    EXPECT_EQ(FlatBody(EncodeFlat(extension)),
              Doc(std::string("<header><method>EXYENSION</method><action>QDO_TO_QDS_EXTENTION_REQ</action>"
                              "<cseq>7</cseq>") +
                      kParties + "</header>",
                  "<content><agent-info><device-id>A1</device-id><ip-address>10.0.0.9</ip-address></agent-info>"
                  "</content>"));
    CQDExtensionReqMsg empty;
    empty.m_nMsgType = 0x3434010b; // a pair without a name
    EXPECT_EQ(FlatBody(EncodeFlat(empty)),
              Doc("<header><method>EXYENSION</method></header>", "<content><agent-info /></content>"));
}

TEST_F(NotifyMsg, RequestsAreReadFromEitherForm) {
    const std::string agentInfo = "<agent-info><device-id>" + std::string(25, 'd') +
                                  "</device-id><notify-state>3</notify-state><end-type>300</end-type>"
                                  "<display-name>" +
                                  std::string(40, 'n') +
                                  "</display-name><ip-address>10.0.0.9</ip-address>"
                                  "<device-id>second</device-id></agent-info>";
    const std::string body =
        std::string("<qd_msg><header>") + kParties + "</header><content>" + agentInfo + "</content></qd_msg>";
    for (bool flat : {false, true}) {
        CQDNotifyReqMsg notify;
        ASSERT_EQ(flat ? DecodeFlat(notify, 0x35360109, body) : DecodeBlock(notify, 0x35360109, body), 0);
        EXPECT_EQ(notify.m_content.notifyState, 3);
        EXPECT_EQ(notify.m_content.agent.endType, 300 & 0xFF);
        EXPECT_EQ(notify.m_content.agent.deviceId, std::string(19, 'd'));
        EXPECT_EQ(notify.m_content.agent.displayName, std::string(15, 'n'));
        EXPECT_STREQ(notify.m_content.agent.host, "10.0.0.9");
        EXPECT_STREQ(notify.m_from.deviceId, "S1");
        EXPECT_EQ(notify.m_to.endType, 0x36);

        // An extension request drops a state it does not carry.
        CQDExtensionReqMsg extension;
        ASSERT_EQ(flat ? DecodeFlat(extension, 0x3435010b, body) : DecodeBlock(extension, 0x3435010b, body), 0);
        EXPECT_STREQ(extension.m_content.host, "10.0.0.9");

        CQDNotifyReqMsg bare;
        EXPECT_EQ(flat ? DecodeFlat(bare, 0x35360109, "<qd_msg/>") : DecodeBlock(bare, 0x35360109, "<qd_msg/>"), 0);
        CQDNotifyReqMsg other;
        const std::string renamed = "<msg><content>" + agentInfo + "</content></msg>";
        EXPECT_EQ(flat ? DecodeFlat(other, 0x35360109, renamed) : DecodeBlock(other, 0x35360109, renamed), -1);
        EXPECT_STREQ(other.m_content.agent.host, "");
    }
}

TEST_F(NotifyMsg, ExtensionAnswerBodies) {
    const std::vector<QD_ExtensionAgentRecord> two = {Extension(0x33, "101", "H101", "10.0.1.1"),
                                                      Extension(0, "102", "", "")};
    struct Case {
        const char* name;
        uint16_t status;
        std::vector<QD_ExtensionAgentRecord> list;
        std::string content;
    } cases[] = {
        {"two extensions", 200, two,
         "<content><ret-code>200</ret-code><ret-description>OK</ret-description><agent-info>"
         "<exyension-num>2</exyension-num><agent><end-type>51</end-type><tel-num>101</tel-num>"
         "<device-id>H101</device-id><ip-address>10.0.1.1</ip-address></agent><agent><tel-num>102</tel-num></agent>"
         "</agent-info></content>"},
        {"none", 200, {}, "<content><ret-code>200</ret-code><ret-description>OK</ret-description></content>"},
        {"refused", 603, two, "<content><ret-code>603</ret-code><ret-description>Decline</ret-description></content>"},
        {"no status at all", 0, two, "<content><ret-code>0</ret-code><ret-description></ret-description></content>"},
    };
    for (const Case& c : cases) {
        CQDExtensionRspMsg msg;
        Address(msg, 0x3534010c);
        msg.m_nStatus = c.status;
        msg.m_list = c.list;
        EXPECT_EQ(EncodeBlock(msg).Body(),
                  Doc(std::string("<header><method>System</method><action>qds to qdo extention response</action>"
                                  "<cseq>7</cseq>") +
                          kParties + "</header>",
                      c.content))
            << c.name;
        EXPECT_EQ(FlatBody(EncodeFlat(msg)),
                  Doc(std::string("<header><method>EXYENSION</method><action>QDS_TO_QDO_EXTENTION_RSP</action>"
                                  "<cseq>7</cseq>") +
                          kParties + "</header>",
                      c.content))
            << c.name;
    }
}

TEST_F(NotifyMsg, ExtensionAnswerDecodesOnlyAListOfStatus200) {
    const std::string agent = "<agent><end-type>51</end-type><tel-num>101</tel-num><device-id>" + std::string(25, 'd') +
                              "</device-id><ip-address>10.0.1.1</ip-address></agent>";
    const std::string ok = "<ret-code>200</ret-code>";
    struct Case {
        const char* name;
        std::string body;
        int32_t result;
        bool damaged;
        std::size_t entries;
    } cases[] = {
        {"as many as announced",
         "<qd_msg><header/><content>" + ok + "<agent-info><exyension-num>2</exyension-num>" + agent + "<other/>" +
             agent + "</agent-info></content></qd_msg>",
         0, false, 2},
        {"more than announced",
         "<qd_msg><header/><content>" + ok + "<agent-info><exyension-num>2</exyension-num>" + agent + agent + agent +
             "</agent-info></content></qd_msg>",
         0, false, 2},
        {"fewer than announced",
         "<qd_msg><header/><content>" + ok + "<agent-info><exyension-num>3</exyension-num>" + agent + agent +
             "</agent-info></content></qd_msg>",
         0, false, 3},
        {"a root of another name",
         "<answer><header/><content>" + ok + "<agent-info><exyension-num>1</exyension-num>" + agent +
             "</agent-info></content></answer>",
         0, false, 1},
        {"an announced 0",
         "<qd_msg><header/><content>" + ok +
             "<agent-info><exyension-num>0</exyension-num></agent-info></content></qd_msg>",
         0, false, 0},
        {"a number without digits",
         "<qd_msg><header/><content>" + ok +
             "<agent-info><exyension-num>none</exyension-num></agent-info></content></qd_msg>",
         0, false, 0},
        {"no number", "<qd_msg><header/><content>" + ok + "<agent-info>" + agent + "</agent-info></content></qd_msg>",
         -1, false, 0},
        {"no agent-info", "<qd_msg><header/><content>" + ok + "</content></qd_msg>", -1, false, 0},
        {"refused",
         "<qd_msg><header/><content><ret-code>603</ret-code><agent-info><exyension-num>1</exyension-num>" + agent +
             "</agent-info></content></qd_msg>",
         -1, false, 0},
        {"no ret-code",
         "<qd_msg><header/><content><agent-info><exyension-num>1</exyension-num>" + agent +
             "</agent-info></content></qd_msg>",
         -1, false, 0},
        {"no header",
         "<qd_msg><content>" + ok + "<agent-info><exyension-num>1</exyension-num>" + agent +
             "</agent-info></content></qd_msg>",
         -1, false, 0},
        {"no content", "<qd_msg><header/></qd_msg>", -1, false, 0},
        {"a number of -1",
         "<qd_msg><header/><content>" + ok +
             "<agent-info><exyension-num>-1</exyension-num></agent-info></content></qd_msg>",
         -1, false, 0},
        {"a number below -1",
         "<qd_msg><header/><content>" + ok +
             "<agent-info><exyension-num>-2</exyension-num></agent-info></content></qd_msg>",
         -1, true, 0},
        {"a number beyond the body",
         "<qd_msg><header/><content>" + ok +
             "<agent-info><exyension-num>5000</exyension-num></agent-info></content>"
             "</qd_msg>",
         -1, true, 0},
    };
    for (const Case& c : cases) {
        for (bool flat : {false, true}) {
            CQDExtensionRspMsg msg;
            EXPECT_EQ(flat ? DecodeFlat(msg, 0x3534010c, c.body, 603) : DecodeBlock(msg, 0x3534010c, c.body, 603),
                      c.result)
                << c.name;
            EXPECT_EQ(msg.IsDamaged(), c.damaged) << c.name;
            EXPECT_EQ(msg.m_nStatus, 603) << c.name; // the packet header's, whatever the body says
            ASSERT_EQ(msg.m_list.size(), c.entries) << c.name;
            if (c.entries >= 2) {
                EXPECT_EQ(msg.m_list[1].endType, 0x33) << c.name;
                EXPECT_STREQ(msg.m_list[1].telNum, "101") << c.name;
                EXPECT_EQ(msg.m_list[1].deviceId, std::string(19, 'd')) << c.name;
                EXPECT_STREQ(msg.m_list[1].ipAddress, "10.0.1.1") << c.name;
            }
            if (c.entries == 3) {
                EXPECT_STREQ(msg.m_list[2].deviceId, "") << c.name;
            }
        }
    }
}

TEST_F(NotifyMsg, NotifyAnswerCarriesItsStatusInTheBlockFormOnly) {
    CQDNotifyRspMsg msg;
    Address(msg, 0x3635010a);
    msg.m_nStatus = 200;
    EXPECT_EQ(EncodeBlock(msg).Body(),
              Doc(std::string("<header><method>System</method><action>qdc to qds notify response</action>"
                              "<cseq>7</cseq>") +
                      kParties + "</header>",
                  "<content><ret-code>200</ret-code><ret-description>OK</ret-description></content>"));
    EXPECT_EQ(FlatBody(EncodeFlat(msg)),
              Doc(std::string("<header><method>NOTIFY</method><action>QDC_TO_QDS_NOTIFY_RSP</action>"
                              "<cseq>7</cseq>") +
                      kParties + "</header>",
                  ""));
    // It also answers the alarm reports.
    msg.m_nMsgType = 0x35340482;
    msg.m_from = {};
    msg.m_to = {};
    EXPECT_EQ(EncodeBlock(msg).Body(),
              Doc("<header><method>Alarm</method><action>qds to qdo unknown</action><cseq>7</cseq></header>",
                  "<content><ret-code>200</ret-code><ret-description>OK</ret-description></content>"));

    for (bool flat : {false, true}) {
        CQDNotifyRspMsg received;
        const std::string body = std::string("<qd_msg><header>") + kParties + "</header></qd_msg>";
        ASSERT_EQ(flat ? DecodeFlat(received, 0x3635010a, body, 486) : DecodeBlock(received, 0x3635010a, body, 486), 0);
        EXPECT_EQ(received.m_nStatus, 486);
        EXPECT_STREQ(received.m_to.deviceId, "C1");
    }
}

} // namespace
} // namespace qds::msg::test
