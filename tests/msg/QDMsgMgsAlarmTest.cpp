#include "msg/QDMsgMgsAlarm.h"

#include "msg/MsgTestSupport.h"

namespace qds::msg::test {
namespace {

// What a QDS sends a QDH: method "Alarm", the roles and "unknown", cseq 7.
std::string Sent(const std::string& content) {
    return std::string(kDecl) +
           "<qd_msg><header><method>Alarm</method><action>qds to qdh unknown</action><cseq>7</cseq></header>" +
           content + "</qd_msg>";
}

// A received body; its header texts do not matter.
std::string Received(const std::string& content) {
    return std::string(kDecl) + "<qd_msg><header><cseq>3</cseq></header>" + content + "</qd_msg>";
}

std::string Repeat(const std::string& piece, int times) {
    std::string all;
    for (int i = 0; i < times; ++i)
        all += piece;
    return all;
}

class MgsAlarm : public MsgTest {
protected:
    // The body of msg sent with that code and cseq 7.
    std::string Encode(CQDMsg& msg, uint32_t code) {
        msg.m_nMsgType = code;
        msg.m_nCSeq = 7;
        return EncodeBlock(msg).Body();
    }
};

TEST_F(MgsAlarm, ArmingRequestHeaderAndBodyBytes) {
    CMgsAlarmArmReqMsg msg;
    msg.m_nMsgType = 0x353304A3;
    msg.m_nCSeq = 7;
    msg.m_nCallId[0] = 1;
    msg.m_nCallId[1] = 2;
    msg.m_nSessionToken = 9;
    msg.m_content.mode = 2;
    std::strcpy(msg.m_content.destUserId, "u&1<");
    Encoded encoded = EncodeBlock(msg);
    ASSERT_EQ(encoded.result, 0);
    EXPECT_EQ(encoded.Body(), std::string(kDecl) +
                                  "<qd_msg><header><method>Alarm</method><action>qds to qdh unknown</action>"
                                  "<call-id>21</call-id><cseq>7</cseq></header><content><mode>2</mode>"
                                  "<destUserId>u&amp;1&lt;</destUserId></content></qd_msg>");
    // Body length 217 (0xD9).
    const std::vector<uint8_t> header = {0xEE, 0x00, 0x00, 0x28, 0, 0, 0, 0xD9, 0x35, 0x33, 0x04, 0xA3, 0, 0, 0, 2,
                                         0,    0,    0,    1,    0, 0, 0, 7,    0,    0,    0,    9,    0, 0, 0, 0};
    EXPECT_EQ(encoded.Header(), header);
}

TEST_F(MgsAlarm, EachRequestAndNoticeWritesItsContent) {
    {
        CMgsAlarmIOQueryReqMsg msg;
        EXPECT_EQ(Encode(msg, 0x353304A1), Sent("<content/>"));
    }
    {
        CMgsAlarmArmReqMsg msg; // texts written also when empty
        EXPECT_EQ(Encode(msg, 0x353304A3), Sent("<content><mode>0</mode><destUserId></destUserId></content>"));
    }
    {
        CMgsAlarmDisArmReqMsg msg;
        EXPECT_EQ(Encode(msg, 0x353304A5), Sent("<content><destUserId></destUserId></content>"));
    }
    {
        CMgsAlarmStatusNotifyReqMsg msg; // texts only when set
        msg.m_content.status = 1;
        EXPECT_EQ(Encode(msg, 0x353304A7), Sent("<content><status>1</status><channelCount>0</channelCount></content>"));
        std::strcpy(msg.m_content.destUserId, "u2");
        msg.m_content.status = -2;
        msg.m_content.channelCount = 4;
        std::strcpy(msg.m_content.channelStaus, "1010");
        EXPECT_EQ(Encode(msg, 0x353304AD),
                  Sent("<content><destUserId>u2</destUserId><status>-2</status><channelCount>4</channelCount>"
                       "<channelStaus>1010</channelStaus></content>"));
    }
}

TEST_F(MgsAlarm, AnswersWriteTheirListsUpToCapacity) {
    struct Case {
        int32_t count;
        std::string content;
    } modules[] = {
        {0, "<content/>"},
        {-1, "<content/>"},
        {2,
         "<content><moduleState><address>1</address><state>0</state></moduleState>"
         "<moduleState><address>2</address><state>1</state></moduleState></content>"},
        {40,
         "<content>" + Repeat("<moduleState><address>0</address><state>0</state></moduleState>", 32) + "</content>"},
    };
    for (const Case& c : modules) {
        CMgsAlarmIOQueryRspMsg msg;
        msg.m_content.count = c.count;
        msg.m_content.result = 5; // never travels
        if (c.count == 2) msg.m_content.moduleState[0] = {1, 0}, msg.m_content.moduleState[1] = {2, 1};
        EXPECT_EQ(Encode(msg, 0x353304A2), Sent(c.content)) << c.count;
    }
    Case channels[] = {
        {1, "<content><channelInfo><channel>3</channel><desc></desc></channelInfo></content>"},
        {9, "<content>" + Repeat("<channelInfo><channel>3</channel><desc></desc></channelInfo>", 8) + "</content>"},
    };
    for (const Case& c : channels) {
        CMgsAlarmArmRspMsg msg;
        msg.m_content.count = c.count;
        for (QD_MgsChannelInfo& info : msg.m_content.channelInfo)
            info.channel = 3;
        EXPECT_EQ(Encode(msg, 0x353304A4), Sent(c.content)) << c.count;
    }
}

TEST_F(MgsAlarm, AHostTextWithoutTerminatorSendsAtMostItsFieldLessOne) {
    CMgsAlarmArmRspMsg msg;
    msg.m_content.count = 1;
    std::memset(msg.m_content.channelInfo[0].desc, 'd', sizeof msg.m_content.channelInfo[0].desc);
    EXPECT_EQ(Encode(msg, 0x353304A4), Sent("<content><channelInfo><channel>0</channel><desc>" + std::string(63, 'd') +
                                            "</desc></channelInfo></content>"));
}

TEST_F(MgsAlarm, AnswersWithoutContentCarryTheHeaderAlone) {
    const std::string expected = std::string(kDecl) +
                                 "<qd_msg><header><method>Alarm</method><action>qdh to qds unknown</action>"
                                 "<cseq>7</cseq></header></qd_msg>";
    CMgsAlarmDisArmRspMsg disarm;
    CMgsAlarmStatusNotifyRspMsg status;
    CMgsAlarmCancelNotifyRspMsg cancel;
    EXPECT_EQ(Encode(disarm, 0x333504A6), expected);
    EXPECT_EQ(Encode(status, 0x333504A8), expected);
    EXPECT_EQ(Encode(cancel, 0x333504AE), expected);
}

TEST_F(MgsAlarm, ReadsRequestsAndBothNotices) {
    CMgsAlarmArmReqMsg arm;
    ASSERT_EQ(DecodeBlock(arm, 0x333504A3, Received("<content><destUserId>u7</destUserId><mode>-4x</mode></content>")),
              0);
    EXPECT_EQ(arm.m_content.mode, -4);
    EXPECT_STREQ(arm.m_content.destUserId, "u7");

    CMgsAlarmDisArmReqMsg disarm;
    ASSERT_EQ(DecodeBlock(disarm, 0x333504A5, Received("<content><destUserId>u8</destUserId></content>")), 0);
    EXPECT_STREQ(disarm.m_content.destUserId, "u8");

    const std::string notice = Received(
        "<content><destUserId>u9</destUserId><status>3</status>"
        "<channelCount>2</channelCount><channelStaus>" +
        std::string(70, 's') + "</channelStaus></content>");
    for (uint32_t code : {0x333504A7u, 0x333504ADu}) {
        CMgsAlarmStatusNotifyReqMsg msg;
        ASSERT_EQ(DecodeBlock(msg, code, notice), 0);
        EXPECT_EQ(msg.m_nMsgType, code);
        EXPECT_STREQ(msg.m_content.destUserId, "u9");
        EXPECT_EQ(msg.m_content.status, 3);
        EXPECT_EQ(msg.m_content.channelCount, 2);
        EXPECT_EQ(std::string(msg.m_content.channelStaus), std::string(63, 's'));
    }
}

TEST_F(MgsAlarm, ListsBeginAtTheirFirstEntryAndTakeEveryElementAfterIt) {
    CMgsAlarmArmRspMsg msg;
    ASSERT_EQ(DecodeBlock(msg, 0x353304A4,
                          Received("<content><result>5</result><junk><channel>9</channel></junk>"
                                   "<channelInfo><channel>1</channel><desc>a</desc></channelInfo>"
                                   "<other><channel>5</channel></other><x/></content>"),
                          200),
              0);
    EXPECT_EQ(msg.m_content.result, 0); // not read from the body
    ASSERT_EQ(msg.m_content.count, 3);
    EXPECT_EQ(msg.m_content.channelInfo[0].channel, 1);
    EXPECT_STREQ(msg.m_content.channelInfo[0].desc, "a");
    EXPECT_EQ(msg.m_content.channelInfo[1].channel, 5);
    EXPECT_STREQ(msg.m_content.channelInfo[1].desc, "");
    EXPECT_EQ(msg.m_content.channelInfo[2].channel, 0);

    CMgsAlarmIOQueryRspMsg modules;
    ASSERT_EQ(DecodeBlock(modules, 0x353304A2,
                          Received("<content><moduleState><address>1</address></moduleState>"
                                   "<x><address>2</address><state>4</state></x></content>")),
              0);
    ASSERT_EQ(modules.m_content.count, 2);
    EXPECT_EQ(modules.m_content.moduleState[1].address, 2);
    EXPECT_EQ(modules.m_content.moduleState[1].state, 4);

    CMgsAlarmIOQueryRspMsg none;
    ASSERT_EQ(DecodeBlock(none, 0x353304A2, Received("<content><address>1</address></content>")), 0);
    EXPECT_EQ(none.m_content.count, 0);
}

TEST_F(MgsAlarm, AReceivedListIsCutAtItsCapacity) {
    std::string modules;
    for (int i = 1; i <= 33; ++i) {
        modules += "<moduleState><address>" + std::to_string(i) + "</address><state>1</state></moduleState>";
    }
    CMgsAlarmIOQueryRspMsg io;
    ASSERT_EQ(DecodeBlock(io, 0x353304A2, Received("<content>" + modules + "</content>")), 0);
    ASSERT_EQ(io.m_content.count, 32);
    EXPECT_EQ(io.m_content.moduleState[0].address, 1);
    EXPECT_EQ(io.m_content.moduleState[31].address, 32);
    EXPECT_FALSE(io.IsDamaged());

    CMgsAlarmArmRspMsg arm;
    ASSERT_EQ(DecodeBlock(
                  arm, 0x353304A4,
                  Received("<content>" + Repeat("<channelInfo><channel>2</channel></channelInfo>", 9) + "</content>")),
              0);
    EXPECT_EQ(arm.m_content.count, 8);
    EXPECT_EQ(arm.m_content.channelInfo[7].channel, 2);
}

TEST_F(MgsAlarm, WhatEachBodyMustHold) {
    struct Case {
        std::string body;
        int32_t withContent; // the input query request, and every class with content
        int32_t headerOnly;  // the answers without content
        bool damaged;
    } cases[] = {
        {Received("<content/>"), 0, 0, false},
        {Received(""), -1, 0, false},
        {std::string(kDecl) + "<qd_msg><content/></qd_msg>", -1, -1, false},
        {"", -1, -1, false},
        {"<qd_msg><header><content/></qd_msg>", -1, -1, true},
    };
    for (const Case& c : cases) {
        CMgsAlarmIOQueryReqMsg query;
        EXPECT_EQ(DecodeBlock(query, 0x333504A1, c.body), c.withContent) << c.body;
        EXPECT_EQ(query.IsDamaged(), c.damaged) << c.body;
        CMgsAlarmIOQueryRspMsg answer;
        EXPECT_EQ(DecodeBlock(answer, 0x353304A2, c.body), c.withContent) << c.body;
        CMgsAlarmStatusNotifyReqMsg notice;
        EXPECT_EQ(DecodeBlock(notice, 0x333504AD, c.body), c.withContent) << c.body;
        CMgsAlarmDisArmRspMsg disarm;
        EXPECT_EQ(DecodeBlock(disarm, 0x353304A6, c.body), c.headerOnly) << c.body;
        CMgsAlarmCancelNotifyRspMsg cancel;
        EXPECT_EQ(DecodeBlock(cancel, 0x353304AE, c.body), c.headerOnly) << c.body;
        EXPECT_EQ(cancel.m_nMsgType, 0x353304AEu); // the packet header stays read
    }
}

TEST_F(MgsAlarm, BlockOnlyClassesRefuseTheFlatForm) {
    CMgsAlarmArmReqMsg request;
    CMgsAlarmStatusNotifyRspMsg response;
    std::vector<uint8_t> buffer(64, 0xAB);
    for (CQDMsg* msg : std::initializer_list<CQDMsg*>{&request, &response}) {
        EXPECT_EQ(msg->EncodeToBuffer(buffer.data(), 64), -1);
        EXPECT_EQ(msg->DecodeFromBuffer(buffer.data(), 64), -1);
    }
    EXPECT_EQ(buffer, std::vector<uint8_t>(64, 0xAB));
}

} // namespace
} // namespace qds::msg::test
