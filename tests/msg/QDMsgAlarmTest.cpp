/*
 * Checks the alarm request and its response in the block and the flat form. Requests are encoded
 * from a filled record and compared with the full text, then decoded over a record of nines to
 * show which fields a decode touches. The response works differently: as a block it is a bare
 * packet header that holds the status, while its flat form adds an XML body that must have the
 * right root element but does not supply the status on reading.
 */
#include "msg/QDMsgAlarm.h"

#include "msg/MsgTestSupport.h"

namespace qds::msg::test {
namespace {

using AlarmMsg = MsgTest;

// The header is passed in whole because the two forms differ in its method and action texts.
std::string Doc(const std::string& header, const std::string& content) {
    return std::string(kDecl) + "<qd_msg>" + header + content + "</qd_msg>";
}

TEST_F(AlarmMsg, RequestBodiesInBothForms) {
    // Fields equal to 0 are left out, so an all-zero record leaves an empty content element.
    // 2147483648 is 2 to the power of 31 and would come out negative if the time were written as a
    // signed number. The action follows the code: a first byte of 0x34 gives qdo, 0x33 qdh and
    // 0x36 qdc. For 0x36350401 the flat form drops the action element and still succeeds.
    struct Case {
        const char* name;
        uint32_t code;
        QD_AlarmInfo alarm;
        std::string block;
        std::string flat;
    } cases[] = {
        {"all fields, top bit of the time set",
         0x34350401,
         {1, 2, -1, 2147483648u},
         Doc("<header><method>Alarm</method><action>qdo to qds alarm request</action><call-id>21</call-id>"
             "<cseq>7</cseq></header>",
             "<content><alarm-type>1</alarm-type><channel-id>2</channel-id><alarm-status>-1</alarm-status>"
             "<alarm-time>2147483648</alarm-time></content>"),
         Doc("<header><method>ALARM</method><action>QDO_TO_QDS_ALARM_REQ</action><call-id>21</call-id>"
             "<cseq>7</cseq></header>",
             "<content><alarm-type>1</alarm-type><channel-id>2</channel-id><alarm-status>-1</alarm-status>"
             "<alarm-time>2147483648</alarm-time></content>")},
        {"all zero",
         0x33350401,
         {0, 0, 0, 0},
         Doc("<header><method>Alarm</method><action>qdh to qds alarm request</action><call-id>21</call-id>"
             "<cseq>7</cseq></header>",
             "<content/>"),
         Doc("<header><method>ALARM</method><action>QDH_TO_QDS_ALARM_REQ</action><call-id>21</call-id>"
             "<cseq>7</cseq></header>",
             "<content />")},
        {"a code without a name has no flat action",
         0x36350401,
         {0, 3, 0, 4294967295u},
         Doc("<header><method>Alarm</method><action>qdc to qds alarm request</action><call-id>21</call-id>"
             "<cseq>7</cseq></header>",
             "<content><channel-id>3</channel-id><alarm-time>4294967295</alarm-time></content>"),
         Doc("<header><method>ALARM</method><call-id>21</call-id><cseq>7</cseq></header>",
             "<content><channel-id>3</channel-id><alarm-time>4294967295</alarm-time></content>")},
    };
    for (const Case& c : cases) {
        CQDAlarmReqMsg msg;
        msg.m_nMsgType = c.code;
        // The two elements come out as call-id 21, element 1 in front of element 0.
        msg.m_nCallId[0] = 1;
        msg.m_nCallId[1] = 2;
        msg.m_nCSeq = 7;
        msg.m_content = c.alarm;
        Encoded block = EncodeBlock(msg);
        ASSERT_EQ(block.result, 0) << c.name;
        EXPECT_EQ(block.Body(), c.block) << c.name;
        std::vector<uint8_t> flat = EncodeFlat(msg);
        // The returned length counts the 32 header bytes as well as the body.
        ASSERT_EQ(lastFlat, static_cast<int32_t>(32 + c.flat.size())) << c.name;
        EXPECT_EQ(std::string(flat.begin() + 32, flat.end()), c.flat) << c.name;
    }
}

TEST_F(AlarmMsg, RequestHeaderBytes) {
    CQDAlarmReqMsg msg;
    msg.m_nMsgType = 0x34350401;
    msg.m_nCSeq = 7;
    msg.m_content.alarmType = 5;
    Encoded block = EncodeBlock(msg);
    // 178 body bytes: the declaration, the short header and one field.
    const std::vector<uint8_t> header = {0xEE, 0, 0, 0x28, 0, 0, 0, 178, 0x34, 0x35, 4, 1, 0, 0, 0, 0,
                                         0,    0, 0, 0,    0, 0, 0, 7,   0,    0,    0, 0, 0, 0, 0, 0};
    // The length in byte 7 is that of the body alone; the 32 header bytes are not included.
    EXPECT_EQ(block.Header(), header);
    EXPECT_EQ(block.Body().size(), 178u);
}

TEST_F(AlarmMsg, RequestIsReadIntoAClearedRecord) {
    // A body with the right root replaces the whole record: in the second case the nines of the
    // fields it does not name become 0, and so does an alarm-type without text. A wrong root and a
    // cut body fail and leave the nines in place, so after a failure the record still holds its
    // earlier values.
    struct Case {
        const char* body;
        int32_t result;
        QD_AlarmInfo alarm;
    } cases[] = {
        {"<qd_msg><header><cseq>99</cseq></header><content><alarm-type>4</alarm-type><channel-id>-2</channel-id>"
         "<alarm-status>-1</alarm-status><alarm-time>4294967295</alarm-time></content></qd_msg>",
         0,
         {4, -2, -1, 4294967295u}},
        {"<qd_msg><content><alarm-time>3000000000</alarm-time><alarm-type></alarm-type></content></qd_msg>",
         0,
         {0, 0, 0, 3000000000u}},
        {"<qd_msg><header/></qd_msg>", 0, {0, 0, 0, 0}},
        {"<alarm><content><alarm-type>4</alarm-type></content></alarm>", -1, {9, 9, 9, 9}},
        {"<qd_msg><content>", -1, {9, 9, 9, 9}},
    };
    for (const Case& c : cases) {
        for (bool flat : {false, true}) {
            CQDAlarmReqMsg msg;
            msg.m_content = {9, 9, 9, 9};
            EXPECT_EQ(flat ? DecodeFlat(msg, 0x34350401, c.body) : DecodeBlock(msg, 0x34350401, c.body), c.result)
                << c.body;
            EXPECT_EQ(msg.m_content.alarmType, c.alarm.alarmType) << c.body;
            EXPECT_EQ(msg.m_content.channelId, c.alarm.channelId) << c.body;
            EXPECT_EQ(msg.m_content.alarmStatus, c.alarm.alarmStatus) << c.body;
            EXPECT_EQ(msg.m_content.alarmTime, c.alarm.alarmTime) << c.body;
            // The number comes from the packet header; the cseq of 99 in the first body is not
            // used.
            EXPECT_EQ(msg.m_nCSeq, 7u);
        }
    }
}

TEST_F(AlarmMsg, ResponseIsThePacketHeaderAloneOnTheWire) {
    CQDAlarmRspMsg msg;
    msg.m_nMsgType = 0x35340402;
    msg.m_nCSeq = 7;
    msg.m_nStatus = 200;
    Encoded block = EncodeBlock(msg);
    ASSERT_EQ(block.result, 0);
    ASSERT_EQ(block.blocks.size(), 1u);
    // Bytes 4 to 7 give a body length of 0, and the status 200 (0xC8) sits in bytes 28 and 29,
    // high byte first. The block ends right after these 32 bytes.
    const std::vector<uint8_t> wire = {0xEE, 0, 0, 0x28, 0, 0, 0, 0, 0x35, 0x34, 4, 2, 0, 0,    0, 0,
                                       0,    0, 0, 0,    0, 0, 0, 7, 0,    0,    0, 0, 0, 0xC8, 0, 0};
    EXPECT_EQ(block.blocks[0], wire);

    std::vector<uint8_t> flat = EncodeFlat(msg);
    // Here the status is repeated in the body as ret-code, together with its text.
    EXPECT_EQ(std::string(flat.begin() + 32, flat.end()),
              Doc("<header><method>ALARM</method><action>QDS_TO_QDO_ALARM_RSP</action><cseq>7</cseq></header>",
                  "<content><ret-code>200</ret-code><ret-description>OK</ret-description></content>"));

    // The block form reads the header whatever follows it.
    CQDAlarmRspMsg received;
    // 486 is the status placed in the packet header. It is taken from there although the text
    // behind it is not XML.
    EXPECT_EQ(DecodeBlock(received, 0x35340402, "<garbage", 486), 0);
    EXPECT_EQ(received.m_nStatus, 486);
    EXPECT_FALSE(received.IsDamaged());
}

TEST_F(AlarmMsg, ResponseFlatBodyMustBeAMessage) {
    // The result and the damaged flag are separate: a different root element only fails, while a
    // content element cut off by the wrong closing tag also marks the message as damaged. The
    // status survives both, since 603 comes from the packet header, and the ret-code of 200 in the
    // first body does not replace it.
    struct Case {
        const char* body;
        int32_t result;
        bool damaged;
    } cases[] = {
        {"<qd_msg><content><ret-code>200</ret-code><publish-id>p1</publish-id></content></qd_msg>", 0, false},
        {"<qd_msg/>", 0, false},
        {"<other/>", -1, false},
        {"", -1, false},
        {"<qd_msg><content></qd_msg>", -1, true},
    };
    for (const Case& c : cases) {
        CQDAlarmRspMsg msg;
        EXPECT_EQ(DecodeFlat(msg, 0x35340402, c.body, 603), c.result) << c.body;
        EXPECT_EQ(msg.IsDamaged(), c.damaged) << c.body;
        EXPECT_EQ(msg.m_nStatus, 603) << c.body;
    }
}

} // namespace
} // namespace qds::msg::test
