#include "msg/QDMsgSmartHome.h"

#include "msg/MsgTestSupport.h"

namespace qds::msg::test {
namespace {

using SmartHome = MsgTest;

std::string Body(const std::string& method, const std::string& action, const std::string& content) {
    return std::string(kDecl) + "<qd_msg><header><method>" + method + "</method><action>" + action +
           "</action><cseq>7</cseq></header>" + content + "</qd_msg>";
}

TEST_F(SmartHome, DeviceControlRequestWritesItsFieldsInOrder) {
    CMgsDeviceControlReqMsg msg;
    msg.m_nMsgType = 0x35330381; // QDS to QDH, 3/0x81
    msg.m_nCSeq = 7;
    msg.m_nCallId[0] = 1;
    msg.m_nCallId[1] = 2;
    std::strcpy(msg.m_content.destUserId, "u1");
    msg.m_content.deviceType = 2;
    msg.m_content.code = 1;
    std::strcpy(msg.m_content.value, "on&a<b&#x41;");
    Encoded encoded = EncodeBlock(msg);
    ASSERT_EQ(encoded.result, 0);
    ASSERT_EQ(encoded.blocks.size(), 1u);
    const std::string expected =
        std::string(kDecl) +
        "<qd_msg><header><method>Control</method><action>qds to qdh unknown</action><call-id>21</call-id>"
        "<cseq>7</cseq></header><content><destUserId>u1</destUserId><deviceType>2</deviceType><code>1</code>"
        "<value>on&amp;a&lt;b&amp;#x41;</value></content></qd_msg>";
    EXPECT_EQ(encoded.Body(), expected);
    const uint32_t n = static_cast<uint32_t>(expected.size());
    const std::vector<uint8_t> header = {0xEE,
                                         0x00,
                                         0x00,
                                         0x28,
                                         0,
                                         0,
                                         static_cast<uint8_t>(n >> 8),
                                         static_cast<uint8_t>(n),
                                         0x35,
                                         0x33,
                                         0x03,
                                         0x81,
                                         0,
                                         0,
                                         0,
                                         2,
                                         0,
                                         0,
                                         0,
                                         1,
                                         0,
                                         0,
                                         0,
                                         7,
                                         0,
                                         0,
                                         0,
                                         0,
                                         0,
                                         0,
                                         0,
                                         0};
    EXPECT_EQ(encoded.Header(), header);
}

TEST_F(SmartHome, EmptyTextsAreLeftOutAndNumbersAlwaysWritten) {
    CMgsDeviceControlReqMsg msg;
    msg.m_nMsgType = 0x35330381;
    msg.m_nCSeq = 7;
    EXPECT_EQ(EncodeBlock(msg).Body(),
              Body("Control", "qds to qdh unknown", "<content><deviceType>0</deviceType><code>0</code></content>"));
}

TEST_F(SmartHome, AHostTextWithoutTerminatorSendsAtMostItsFieldLessOne) {
    CMgsSceneControlReqMsg msg;
    msg.m_nMsgType = 0x35330385;
    msg.m_nCSeq = 7;
    std::memset(msg.m_content.destUserId, 'x', sizeof msg.m_content.destUserId);
    std::memset(msg.m_content.sceneId, 'y', sizeof msg.m_content.sceneId);
    EXPECT_EQ(EncodeBlock(msg).Body(), Body("Control", "qds to qdh unknown",
                                            "<content><destUserId>xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx</destUserId>"
                                            "<sceneId>yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy</sceneId></content>"));
}

TEST_F(SmartHome, ReadsNumbersAsSignedDecimalsWithinRange) {
    struct Case {
        const char* element;
        int32_t expected;
    } cases[] = {
        {"<deviceType></deviceType>", 0},
        {"<deviceType/>", 0},
        {"<deviceType>12ab</deviceType>", 12},
        {"<deviceType>-3</deviceType>", -3},
        {"<deviceType> +8</deviceType>", 8},
        {"<deviceType>99999999999</deviceType>", 2147483647},
        {"<deviceType>-99999999999</deviceType>", -2147483647 - 1},
        {"<deviceType>x1</deviceType>", 0},
    };
    for (const Case& c : cases) {
        CMgsDeviceControlReqMsg msg;
        ASSERT_EQ(DecodeBlock(msg, 0x33350381,
                              Body("Control", "x", std::string("<content>") + c.element + "<code>5</code></content>")),
                  0)
            << c.element;
        EXPECT_EQ(msg.m_content.deviceType, c.expected) << c.element;
        EXPECT_EQ(msg.m_content.code, 5);
        EXPECT_FALSE(msg.IsDamaged());
    }
}

TEST_F(SmartHome, ReadsTheFirstOfTwoAndCutsLongTexts) {
    CMgsSceneControlReqMsg msg;
    ASSERT_EQ(DecodeBlock(msg, 0x33350385,
                          "<?xml version=\"1.0\" ?><other><header/><content><sceneId>s1</sceneId><sceneId>s2</sceneId>"
                          "<destUserId>0123456789012345678901234567890123456789</destUserId></content></other>"),
              0);
    EXPECT_STREQ(msg.m_content.sceneId, "s1");
    EXPECT_STREQ(msg.m_content.destUserId, "0123456789012345678901234567890"); // 31 characters
    EXPECT_EQ(msg.m_nCSeq, 7u);
}

TEST_F(SmartHome, WhatEachBodyMustHold) {
    struct Case {
        const char* body;
        int32_t request;  // a request with content
        int32_t response; // a header-only response
        bool damaged;
    } cases[] = {
        {"<qd_msg><header/><content/></qd_msg>", 0, 0, false}, {"<qd_msg><header/></qd_msg>", -1, 0, false},
        {"<qd_msg><content/></qd_msg>", -1, -1, false},        {"", -1, -1, false},
        {"<qd_msg><header></qd_msg>", -1, -1, true},           {"not xml at all", -1, -1, true},
    };
    for (const Case& c : cases) {
        CMgsDeviceStateNotifyReqMsg request;
        EXPECT_EQ(DecodeBlock(request, 0x33350383, c.body), c.request) << c.body;
        EXPECT_EQ(request.IsDamaged(), c.damaged) << c.body;
        CMgsDeviceStateNotifyRspMsg response;
        EXPECT_EQ(DecodeBlock(response, 0x35330384, c.body), c.response) << c.body;
        EXPECT_EQ(response.m_nMsgType, 0x35330384u); // the header stays read
    }
}

TEST_F(SmartHome, ArmingStateAnswerFollowsItsStatus) {
    CMgsScene2ArmStateGetRspMsg refused;
    refused.m_nMsgType = 0x35330392;
    refused.m_nCSeq = 7;
    refused.m_nStatus = 603;
    std::strcpy(refused.m_content.sceneId, "s1");
    refused.m_content.armState = 3;
    EXPECT_EQ(EncodeBlock(refused).Body(), Body("Control", "qds to qdh unknown", "<content/>"));
    EXPECT_EQ(refused.m_content.result, -1);

    CMgsScene2ArmStateGetRspMsg accepted;
    accepted.m_nMsgType = 0x35330392;
    accepted.m_nCSeq = 7;
    accepted.m_nStatus = 200;
    EXPECT_EQ(EncodeBlock(accepted).Body(),
              Body("Control", "qds to qdh unknown", "<content><armState>0</armState></content>"));

    CMgsScene2ArmStateGetRspMsg received;
    ASSERT_EQ(DecodeBlock(received, 0x35330392, Body("Control", "x", "<content><sceneId>s9</sceneId></content>"), 603),
              0);
    EXPECT_STREQ(received.m_content.sceneId, "s9");
    EXPECT_EQ(received.m_nStatus, 603);
}

TEST_F(SmartHome, HeaderOnlyAndEmptyContentBodies) {
    CMgsSceneControlRspMsg response;
    response.m_nMsgType = 0x33350386;
    response.m_nCSeq = 7;
    EXPECT_EQ(EncodeBlock(response).Body(),
              std::string(kDecl) +
                  "<qd_msg><header><method>Control</method><action>qdh to qds unknown</action><cseq>7</cseq>"
                  "</header></qd_msg>");
    CMgsScene2ArmStateGetReqMsg query;
    query.m_nMsgType = 0x35330391;
    EXPECT_EQ(EncodeBlock(query).Body(),
              std::string(kDecl) +
                  "<qd_msg><header><method>Control</method><action>qds to qdh unknown</action></header>"
                  "<content/></qd_msg>");
}

TEST_F(SmartHome, BodiesOfAFullBlockAndOfTwoBlocksDecode) {
    for (std::size_t size : {std::size_t{1368}, std::size_t{1369}, std::size_t{3000}}) {
        std::string head = "<qd_msg><header/><content><value>";
        std::string tail = "</value></content></qd_msg>";
        std::string value(size - head.size() - tail.size(), 'v');
        CMgsDeviceStateNotifyReqMsg msg;
        ASSERT_EQ(DecodeBlock(msg, 0x33350383, head + value + tail), 0) << size;
        EXPECT_EQ(std::string(msg.m_content.value), std::string(63, 'v'));
    }
}

TEST_F(SmartHome, BlockOnlyClassesRefuseTheFlatForm) {
    CMgsDeviceControlReqMsg msg;
    std::vector<uint8_t> buffer(64, 0xAB);
    EXPECT_EQ(msg.EncodeToBuffer(buffer.data(), 64), -1);
    EXPECT_EQ(buffer, std::vector<uint8_t>(64, 0xAB));
    EXPECT_EQ(msg.DecodeFromBuffer(buffer.data(), 64), -1);
}

} // namespace
} // namespace qds::msg::test
