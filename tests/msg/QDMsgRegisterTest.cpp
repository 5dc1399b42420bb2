#include "msg/QDMsgRegister.h"

#include "msg/MsgTestSupport.h"

namespace qds::msg::test {
namespace {

using Register = MsgTest;

CQDRegReqMsg QdoRequest() {
    const uint32_t callId[2] = {0, 0};
    CQDRegReqMsg msg(0x34350201, callId, 7, 52, "", "1001", "10.0.0.5", "", "", "");
    msg.m_content.keepAliveInterval = 5000;
    return msg;
}

TEST_F(Register, RequestCarriesTheSameContentInBothForms) {
    CQDRegReqMsg msg = QdoRequest();
    Encoded block = EncodeBlock(msg);
    ASSERT_EQ(block.result, 0);
    const std::string content =
        "<content><ua-type>52</ua-type><device-id>1001</device-id><ip-address>10.0.0.5</ip-address>"
        "<keve-time>5000</keve-time></content></qd_msg>";
    EXPECT_EQ(block.Body(), std::string(kDecl) +
                                "<qd_msg><header><method>Register</method><action>qdo to qds register request</action>"
                                "<cseq>7</cseq></header>" +
                                content);
    const std::vector<uint8_t> header = {0xEE, 0, 0, 0x28, 0, 0, 0x01, 0x0A, 0x34, 0x35, 2, 1, 0, 0, 0, 0,
                                         0,    0, 0, 0,    0, 0, 0,    7,    0,    0,    0, 0, 0, 0, 0, 0};
    EXPECT_EQ(block.Header(), header);

    std::vector<uint8_t> flat = EncodeFlat(msg);
    const std::string flatBody = std::string(kDecl) +
                                 "<qd_msg><header><method>REGISTER</method><action>QDO_TO_QDS_REG_REQ</action>"
                                 "<cseq>7</cseq></header>" +
                                 content;
    ASSERT_EQ(lastFlat, static_cast<int32_t>(32 + flatBody.size()));
    EXPECT_EQ(std::string(flat.begin() + 32, flat.end()), flatBody);
    EXPECT_EQ(flat[4], 0);
    EXPECT_EQ(flat[6], static_cast<uint8_t>(flatBody.size() >> 8));
    EXPECT_EQ(flat[7], static_cast<uint8_t>(flatBody.size()));
    EXPECT_EQ(msg.m_nBodyLen, flatBody.size());
}

TEST_F(Register, EmptyRequestAndTheDeviceInfoElement) {
    CQDRegReqMsg empty;
    empty.m_nMsgType = 0x33340201; // QDH to QDO
    EXPECT_EQ(EncodeBlock(empty).Body(),
              std::string(kDecl) +
                  "<qd_msg><header><method>Register</method><action>qdh to qdo register request</action></header>"
                  "<content/></qd_msg>");
    std::vector<uint8_t> flat = EncodeFlat(empty);
    EXPECT_EQ(std::string(flat.begin() + 32, flat.end()),
              std::string(kDecl) +
                  "<qd_msg><header><method>REGISTER</method><action>QDH_TO_QDO_REG_REQ</action></header>"
                  "<content /></qd_msg>");

    CQDRegReqMsg msg = QdoRequest();
    std::strcpy(msg.m_content.firmwareVersion, "V1.2");
    std::strcpy(msg.m_content.password, "pw");
    EXPECT_NE(EncodeBlock(msg).Body().find("<password>pw</password><keve-time>5000</keve-time>"
                                           "<device-info><firmware-vesion>V1.2</firmware-vesion></device-info>"
                                           "</content>"),
              std::string::npos);
}

TEST_F(Register, RequestIsReadFromEitherForm) {
    const std::string body =
        "<?xml version=\"1.0\" ?><qd_msg><header><cseq>99</cseq></header><content><ua-type>52x</ua-type>"
        "<tel-num>01234567890123456789</tel-num><device-id>A</device-id><device-id>B</device-id>"
        "<mac-address>00:11</mac-address><keve-time>none</keve-time>"
        "<device-info><firmware-vesion>V9</firmware-vesion></device-info></content></qd_msg>";
    for (bool flat : {false, true}) {
        CQDRegReqMsg msg;
        ASSERT_EQ(flat ? DecodeFlat(msg, 0x34350201, body) : DecodeBlock(msg, 0x34350201, body), 0);
        EXPECT_EQ(msg.m_nCSeq, 7u); // the packet header counts
        EXPECT_EQ(msg.m_content.uaType, 52u);
        EXPECT_STREQ(msg.m_content.telNum, "012345678901234");
        EXPECT_STREQ(msg.m_content.deviceId, "A");
        EXPECT_STREQ(msg.m_content.macAddress, "00:11");
        EXPECT_EQ(msg.m_content.keepAliveInterval, 0u);
        EXPECT_STREQ(msg.m_content.firmwareVersion, "V9");
    }
    CQDRegReqMsg bare;
    EXPECT_EQ(DecodeFlat(bare, 0x34350201, "<qd_msg><header/></qd_msg>"), 0);
    CQDRegReqMsg other;
    EXPECT_EQ(DecodeFlat(other, 0x34350201, "<msg><content><device-id>A</device-id></content></msg>"), -1);
    EXPECT_STREQ(other.m_content.deviceId, "");
}

TEST_F(Register, ResponseCarriesTheAddressInTheBlockFormOnly) {
    CQDRegRspMsg msg;
    msg.m_nMsgType = 0x35340202;
    msg.m_nCSeq = 7;
    msg.m_nStatus = 200;
    std::strcpy(msg.m_content.ipAddress, "10.0.0.5");
    msg.m_content.port = 5060;
    EXPECT_EQ(EncodeBlock(msg).Body(),
              std::string(kDecl) +
                  "<qd_msg><header><method>Register</method><action>qds to qdo register response</action>"
                  "<cseq>7</cseq></header><content><ret-code>200</ret-code><ret-description>OK</ret-description>"
                  "<ip-address>10.0.0.5</ip-address><port>5060</port></content></qd_msg>");
    std::vector<uint8_t> flat = EncodeFlat(msg);
    EXPECT_EQ(std::string(flat.begin() + 32, flat.end()),
              std::string(kDecl) +
                  "<qd_msg><header><method>REGISTER</method><action>QDS_TO_QDO_REG_RSP</action>"
                  "<cseq>7</cseq></header><content><ret-code>200</ret-code><ret-description>OK</ret-description>"
                  "</content></qd_msg>");

    CQDRegRspMsg challenge;
    challenge.m_nMsgType = 0x35340202;
    challenge.m_nStatus = 808; // no text
    std::strcpy(challenge.m_content.seed, "abc");
    EXPECT_NE(EncodeBlock(challenge).Body().find("<content><ret-code>808</ret-code><seed>abc</seed></content>"),
              std::string::npos);
}

TEST_F(Register, ResponseReadsSeedAndAddressAndKeepsTheHeaderOnFailure) {
    CQDRegRspMsg msg;
    ASSERT_EQ(DecodeBlock(msg, 0x35340202,
                          "<qd_msg><content><ret-code>404</ret-code><seed>s</seed><ip-address>1.2.3.4</ip-address>"
                          "<port>70000</port></content></qd_msg>",
                          200),
              0);
    EXPECT_STREQ(msg.m_content.seed, "s");
    EXPECT_STREQ(msg.m_content.ipAddress, "1.2.3.4");
    EXPECT_EQ(msg.m_content.port, 70000 & 0xFFFF);
    EXPECT_EQ(msg.m_nStatus, 200);

    CQDRegRspMsg empty;
    EXPECT_EQ(DecodeBlock(empty, 0x35340202, "", 808), -1);
    EXPECT_EQ(empty.m_nStatus, 808);
    EXPECT_EQ(empty.m_nCSeq, 7u);
    EXPECT_FALSE(empty.IsDamaged());
}

TEST_F(Register, KeepAliveAndUnregisterBodies) {
    CQDKeepAliveReqMsg keepAlive;
    keepAlive.m_nMsgType = 0x34350203;
    keepAlive.m_nCSeq = 7;
    Encoded block = EncodeBlock(keepAlive);
    ASSERT_EQ(block.result, 0);
    EXPECT_EQ(block.blocks[0].size(), 32u);
    std::vector<uint8_t> flat = EncodeFlat(keepAlive);
    EXPECT_EQ(std::string(flat.begin() + 32, flat.end()),
              std::string(kDecl) +
                  "<qd_msg><header><method>KEEPALIVE</method><action>QDO_TO_QDS_KEEPALIVE_REQ</action>"
                  "<cseq>7</cseq></header><content><user-lists /></content></qd_msg>");
    EXPECT_EQ(DecodeBlock(keepAlive, 0x34350203, "<garbage"), 0); // any body is ignored

    CQDKeepAliveRspMsg answer;
    answer.m_nMsgType = 0x35340204;
    answer.m_nStatus = 200;
    flat = EncodeFlat(answer);
    EXPECT_EQ(std::string(flat.begin() + 32, flat.end()),
              std::string(kDecl) +
                  "<qd_msg><header><method>KEEPALIVE</method><action>QDS_TO_QDO_KEEPALIVE_RSP</action></header>"
                  "<content><ret-code>200</ret-code><ret-description>OK</ret-description></content></qd_msg>");

    CQDUnRegisterReqMsg unregister;
    unregister.m_nMsgType = 0x34350205;
    unregister.m_nCSeq = 7;
    EXPECT_EQ(EncodeBlock(unregister).Body(),
              std::string(kDecl) +
                  "<qd_msg><header><method>Register</method><action>qdo to qds unregister request</action>"
                  "<cseq>7</cseq></header></qd_msg>");
    EXPECT_EQ(EncodeFlat(unregister).size(), 32u);
    EXPECT_EQ(lastFlat, 32);
}

} // namespace
} // namespace qds::msg::test
