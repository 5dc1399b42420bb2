#include "msg/QDMsgPassword.h"

#include "msg/MsgTestSupport.h"

namespace qds::msg::test {
namespace {

using PasswordMsg = MsgTest;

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

const char* const kParties =
    "<from><display-name>Door</display-name><device-id>D1</device-id><host>10.0.0.2</host><end-type>54</end-type>"
    "</from><to><device-id>H1</device-id><end-type>51</end-type></to>";

CQDPasswordResetReqMsg ResetRequest(const char* reset) {
    CQDPasswordResetReqMsg msg;
    msg.m_nMsgType = 0x36330107; // QDC to QDH
    msg.m_nCSeq = 7;
    msg.m_from = Agent(0x36, "Door", "D1", "10.0.0.2");
    msg.m_to = Agent(0x33, "", "H1", "");
    std::strcpy(msg.m_content.reset, reset);
    return msg;
}

TEST_F(PasswordMsg, ResetRequestBodies) {
    CQDPasswordResetReqMsg msg = ResetRequest("123456");
    EXPECT_EQ(EncodeBlock(msg).Body(),
              Doc(std::string("<header><method>System</method><action>qdc to qdh reset pwd request</action>"
                              "<cseq>7</cseq>") +
                      kParties + "</header>",
                  "<content><reset>123456</reset></content>"));
    EXPECT_EQ(FlatBody(EncodeFlat(msg)),
              Doc(std::string("<header><method>PASSWORD</method><action>QDC_TO_QDH_PASSWORD_RESET_REQ</action>"
                              "<cseq>7</cseq>") +
                      kParties + "</header>",
                  "<content><reset>123456</reset></content>"));

    CQDPasswordResetReqMsg empty = ResetRequest("");
    EXPECT_EQ(EncodeBlock(empty).Body(),
              Doc(std::string("<header><method>System</method><action>qdc to qdh reset pwd request</action>"
                              "<cseq>7</cseq>") +
                      kParties + "</header>",
                  "<content/>"));
}

TEST_F(PasswordMsg, ResetRequestIsRead) {
    const std::string longReset(80, 'r');
    struct Case {
        std::string body;
        int32_t result;
        std::string reset;
        const char* fromDevice;
    } cases[] = {
        {std::string("<qd_msg><header>") + kParties + "</header><content><reset>abc</reset></content></qd_msg>", 0,
         "abc", "D1"},
        {"<qd_msg><header><from><device-id>D2</device-id></from></header></qd_msg>", 0, "", "D2"},
        {"<qd_msg><content><reset>" + longReset + "</reset></content></qd_msg>", 0, std::string(63, 'r'), ""},
        {"<msg><header><from><device-id>D3</device-id></from></header></msg>", -1, "", ""},
    };
    for (const Case& c : cases) {
        for (bool flat : {false, true}) {
            CQDPasswordResetReqMsg msg;
            EXPECT_EQ(flat ? DecodeFlat(msg, 0x36330107, c.body) : DecodeBlock(msg, 0x36330107, c.body), c.result)
                << c.body;
            EXPECT_EQ(msg.m_content.reset, c.reset) << c.body;
            EXPECT_STREQ(msg.m_from.deviceId, c.fromDevice) << c.body;
        }
    }
}

TEST_F(PasswordMsg, ResetResponseCarriesItsStatusAndPartiesBack) {
    CQDPasswordResetRspMsg msg;
    msg.m_nMsgType = 0x33360108; // QDH to QDC
    msg.m_nCSeq = 7;
    msg.m_nStatus = 100;
    msg.m_from = Agent(0x36, "Door", "D1", "10.0.0.2");
    msg.m_to = Agent(0x33, "", "H1", "");
    const std::string content = "<content><ret-code>100</ret-code><ret-description>Trying</ret-description></content>";
    EXPECT_EQ(EncodeBlock(msg).Body(),
              Doc(std::string("<header><method>System</method><action>qdh to qdc reset pwd response</action>"
                              "<cseq>7</cseq>") +
                      kParties + "</header>",
                  content));
    EXPECT_EQ(FlatBody(EncodeFlat(msg)),
              Doc(std::string("<header><method>PASSWORD</method><action>QDH_TO_QDC_PASSWORD_RESET_RSP</action>"
                              "<cseq>7</cseq>") +
                      kParties + "</header>",
                  content));

    for (bool flat : {false, true}) {
        CQDPasswordResetRspMsg received;
        const std::string body = std::string("<qd_msg><header>") + kParties +
                                 "</header><content><ret-code>200</ret-code></content></qd_msg>";
        ASSERT_EQ(flat ? DecodeFlat(received, 0x33360108, body, 603) : DecodeBlock(received, 0x33360108, body, 603), 0);
        EXPECT_EQ(received.m_nStatus, 603); // the packet header's
        EXPECT_STREQ(received.m_from.host, "10.0.0.2");
        EXPECT_EQ(received.m_to.endType, 0x33);
    }
}

TEST_F(PasswordMsg, ChangeRequestBodies) {
    struct Case {
        const char* name;
        uint32_t code;
        std::string oldPassword;
        std::string newPassword;
        std::string block;
        std::string flat;
    } cases[] = {
        {"only the new password", 0x3435010F, "", "n3w",
         Doc("<header><method>System</method><action>qdo to qds password change request</action>"
             "<cseq>7</cseq></header>",
             "<content><new>n3w</new></content>"),
         Doc("<header><method>PASSWORD</method><action>QDO_TO_QDS_USER_PASSWORD_CHANGE_REQ</action>"
             "<cseq>7</cseq></header>",
             "<content><new>n3w</new></content>")},
        {"a pair without a name", 0x3334010F, "old&<", std::string(80, 'n'),
         Doc("<header><method>System</method><action>qdh to qdo password change request</action>"
             "<cseq>7</cseq></header>",
             "<content><old>old&amp;&lt;</old><new>" + std::string(63, 'n') + "</new></content>"),
         Doc("<header><method>PASSWORD</method><cseq>7</cseq></header>",
             "<content><old>old&amp;&lt;</old><new>" + std::string(63, 'n') + "</new></content>")},
        {"neither", 0x3534010F, "", "",
         Doc("<header><method>System</method><action>qds to qdo password change request</action>"
             "<cseq>7</cseq></header>",
             "<content/>"),
         Doc("<header><method>PASSWORD</method><action>QDS_TO_QDO_USER_PASSWORD_CHANGE_REQ</action>"
             "<cseq>7</cseq></header>",
             "<content />")},
    };
    for (const Case& c : cases) {
        CQDPasswordSetReqMsg msg(c.oldPassword.c_str(), c.newPassword.c_str());
        msg.m_nMsgType = c.code;
        msg.m_nCSeq = 7;
        EXPECT_EQ(EncodeBlock(msg).Body(), c.block) << c.name;
        EXPECT_EQ(FlatBody(EncodeFlat(msg)), c.flat) << c.name;
    }
}

TEST_F(PasswordMsg, ChangeRequestIsReadIntoItsTexts) {
    for (bool flat : {false, true}) {
        CQDPasswordSetReqMsg msg;
        const std::string body = "<qd_msg><header><method>x</method></header><content><old>a&amp;b</old><new>" +
                                 std::string(70, 'n') + "</new></content></qd_msg>";
        ASSERT_EQ(flat ? DecodeFlat(msg, 0x3435010F, body) : DecodeBlock(msg, 0x3435010F, body), 0);
        EXPECT_STREQ(msg.m_content.oldPassword, "a&b");
        EXPECT_EQ(msg.m_content.newPassword, std::string(63, 'n'));

        CQDPasswordSetReqMsg other;
        EXPECT_EQ(flat ? DecodeFlat(other, 0x3435010F, "<pw><content><old>a</old></content></pw>")
                       : DecodeBlock(other, 0x3435010F, "<pw><content><old>a</old></content></pw>"),
                  -1);
        EXPECT_STREQ(other.m_content.oldPassword, "");
    }
}

TEST_F(PasswordMsg, ChangeResponseIsThePacketHeaderOnTheWire) {
    CQDPasswordSetRspMsg msg;
    msg.m_nMsgType = 0x35340110;
    msg.m_nCSeq = 7;
    msg.m_nStatus = 200;
    Encoded block = EncodeBlock(msg);
    ASSERT_EQ(block.result, 0);
    ASSERT_EQ(block.blocks.size(), 1u);
    EXPECT_EQ(block.blocks[0].size(), 32u);
    EXPECT_EQ(block.blocks[0][7], 0); // no body
    EXPECT_EQ(FlatBody(EncodeFlat(msg)),
              Doc("<header><method>PASSWORD</method><action>QDS_TO_QDO_USER_PASSWORD_CHANGE_RSP</action>"
                  "<cseq>7</cseq></header>",
                  "<content><ret-code>200</ret-code><ret-description>OK</ret-description></content>"));

    msg.m_nStatus = 801; // a service code has no text
    EXPECT_EQ(FlatBody(EncodeFlat(msg)),
              Doc("<header><method>PASSWORD</method><action>QDS_TO_QDO_USER_PASSWORD_CHANGE_RSP</action>"
                  "<cseq>7</cseq></header>",
                  "<content><ret-code>801</ret-code></content>"));

    for (bool flat : {false, true}) {
        CQDPasswordSetRspMsg received;
        EXPECT_EQ(flat ? DecodeFlat(received, 0x35340110, "<not xml", 801)
                       : DecodeBlock(received, 0x35340110, "<not xml", 801),
                  0);
        EXPECT_EQ(received.m_nStatus, 801);
    }
}

} // namespace
} // namespace qds::msg::test
