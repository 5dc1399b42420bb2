#include "msg/QDMsgAlarmReport.h"

#include "msg/MsgTestSupport.h"

namespace qds::msg::test {
namespace {

using AlarmReport = MsgTest;

constexpr uint32_t kStartReport = 0x36350481; // QDC to QDS, 4/129
constexpr uint32_t kQdcAlarm = 0x36350489;    // 4/137

constexpr const char* kParties = "<from><device-id>C1</device-id></from><to><host>10.0.0.1</host></to>";

// Comparing whole strings also checks element order and that unset elements are absent. The
// content goes in verbatim, so it must already be escaped.
std::string Body(const std::string& method, const std::string& action, const std::string& content) {
    return std::string(kDecl) + "<qd_msg><header><method>" + method + "</method><action>" + action +
           "</action><cseq>7</cseq>" + kParties + "</header>" + content + "</qd_msg>";
}

// Leaves out declaration, method, action and sequence number, which shows that decoding needs none
// of them in the body.
std::string Received(const std::string& content) {
    return std::string("<qd_msg><header>") + kParties + "</header>" + content + "</qd_msg>";
}

template <class Msg>
Msg WithParties(uint32_t code) {
    Msg msg;
    msg.m_nMsgType = code;
    msg.m_nCSeq = 7;
    std::strcpy(msg.m_from.deviceId, "C1");
    std::strcpy(msg.m_to.host, "10.0.0.1");
    return msg;
}

template <class Msg>
void ExpectParties(const Msg& msg) {
    EXPECT_STREQ(msg.m_from.deviceId, "C1");
    EXPECT_STREQ(msg.m_to.host, "10.0.0.1");
}

// Strips the 32 header bytes. A refused encoding yields fewer, and then an empty string is
// returned instead of reading past the end.
std::string FlatBody(const std::vector<uint8_t>& flat) {
    return flat.size() < 32 ? std::string() : std::string(flat.begin() + 32, flat.end());
}

// ---- Start alarm report ------------------------------------------------------------

TEST_F(AlarmReport, StartReportCarriesItsDataAsBase64) {
    // The data strings get an explicit length because the NUL in 00 FF would otherwise end the
    // literal at once. Those 16 bits split into the values 0, 15 and 60, written as A, P and 8,
    // and one '=' pads the group.
    struct Case {
        std::string data;
        std::string text;
    } cases[] = {
        {std::string("\x01", 1), "AQ=="},
        {std::string("\x01\x02", 2), "AQI="},
        {std::string("\x01\x02\x03\x04", 4), "AQIDBA=="},
        {std::string("\x00\xFF", 2), "AP8="},
    };
    for (const Case& c : cases) {
        auto msg = WithParties<CQDStartAlarmReportReqMsg>(kStartReport);
        msg.m_content.extraData = c.data;
        const std::string content = "<content><extra-data>" + c.text + "</extra-data></content>";
        EXPECT_EQ(EncodeBlock(msg).Body(), Body("Alarm", "qdc to qds unknown", content));
        EXPECT_EQ(FlatBody(EncodeFlat(msg)), Body("NOTIFY", "QDS_TO_QDC_NOTIFY_REQ", content));
    }

    auto empty = WithParties<CQDStartAlarmReportReqMsg>(kStartReport);
    Encoded block = EncodeBlock(empty);
    ASSERT_EQ(block.result, 0);
    EXPECT_EQ(block.Body(), Body("Alarm", "qdc to qds unknown", ""));
    // Bytes 4 to 7 hold the body length, high byte first (0xC3 is 195), bytes 8 to 11 the message
    // code and bytes 20 to 23 the sequence number.
    const std::vector<uint8_t> header = {0xEE, 0, 0, 0x28, 0, 0, 0, 0xC3, 0x36, 0x35, 0x04, 0x81, 0, 0, 0, 0,
                                         0,    0, 0, 0,    0, 0, 0, 7,    0,    0,    0,    0,    0, 0, 0, 0};
    EXPECT_EQ(block.Header(), header); // body of 195 bytes
}

TEST_F(AlarmReport, LargeDataTravelsInSeveralBlocksAndNotFlat) {
    auto msg = WithParties<CQDStartAlarmReportReqMsg>(kStartReport);
    msg.m_content.extraData = std::string(3000, '\0'); // 4000 characters of "A"
    Encoded block = EncodeBlock(msg);
    ASSERT_EQ(block.result, 0);
    // The 195 bytes of a message without content, 44 bytes of tags and 4000 of text make 4239. At
    // 1368 body bytes a block, that fills three blocks and leaves 135 bytes for a fourth.
    EXPECT_EQ(block.blocks.size(), 4u);
    EXPECT_EQ(block.Body(), Body("Alarm", "qdc to qds unknown",
                                 "<content><extra-data>" + std::string(4000, 'A') + "</extra-data></content>"));
    EXPECT_TRUE(EncodeFlat(msg).empty());
    EXPECT_EQ(lastFlat, -1);

    // The 3000 zero bytes must come back in full, so the data may not be handled as terminated
    // text on the way.
    CQDStartAlarmReportReqMsg received;
    ASSERT_EQ(DecodeBlock(received, kStartReport, block.Body()), 0);
    EXPECT_EQ(received.m_content.extraData, msg.m_content.extraData);
}

TEST_F(AlarmReport, StartReportIsDecodedUpToTheFirstStrangeCharacter) {
    // In QU!D, Q and U give 12 bits: the first 8 are 'A' and the last 4 are dropped at the '!'.
    // Missing data, whether extra-data is empty or the content is absent, is a success with an
    // empty string.
    struct Case {
        std::string content;
        std::string data;
    } cases[] = {
        {"<content><extra-data>QUJD</extra-data></content>", "ABC"},
        {"<content><extra-data>AP8=</extra-data></content>", std::string("\x00\xFF", 2)},
        {"<content><extra-data>QU!D</extra-data></content>", "A"},
        {"<content><extra-data/></content>", ""},
        {"<content/>", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        for (bool flat : {false, true}) {
            CQDStartAlarmReportReqMsg msg;
            const std::string body = Received(c.content);
            ASSERT_EQ(flat ? DecodeFlat(msg, kStartReport, body) : DecodeBlock(msg, kStartReport, body), 0)
                << c.content;
            EXPECT_EQ(msg.m_content.extraData, c.data) << c.content;
            ExpectParties(msg);
        }
    }

    // One object is decoded twice, so the ABC of the first body would still be there if a failure
    // did not clear it.
    CQDStartAlarmReportReqMsg msg;
    ASSERT_EQ(DecodeBlock(msg, kStartReport, Received(cases[0].content)), 0);
    EXPECT_EQ(DecodeBlock(msg, kStartReport, "<qd_msg><content>"), -1);
    EXPECT_TRUE(msg.IsDamaged());
    EXPECT_EQ(msg.m_content.extraData, ""); // a failed decode keeps no data
}

// ---- QDC alarm notice ----------------------------------------------------------------

TEST_F(AlarmReport, AlarmNoticeAlwaysWritesAlarmAndAgent) {
    // With nothing set, both groups still appear as empty elements. The flat form puts a space
    // before the slash of such an element, the block form does not.
    auto msg = WithParties<CQDNotifyQDCAlarmReqMsg>(kQdcAlarm);
    EXPECT_EQ(EncodeBlock(msg).Body(), Body("Alarm", "qdc to qds unknown", "<content><alarm/><agent/></content>"));
    EXPECT_EQ(FlatBody(EncodeFlat(msg)),
              Body("NOTIFY", "QDS_TO_QDC_NOTIFY_REQ", "<content><alarm /><agent /></content>"));

    // The -1 shows that a field is written when it differs from 0, not when it is positive.
    // 3000000000 is above the signed 32-bit maximum and shows that the time is written unsigned.
    msg.m_content.alarm = {1, 2, -1, 3000000000u};
    msg.m_content.agent.endType = 0x36;
    std::strcpy(msg.m_content.agent.displayName, "Cam&1");
    std::strcpy(msg.m_content.agent.deviceId, "D1");
    std::strcpy(msg.m_content.agent.host, "10.0.0.9");
    // The element name dispaly-name is spelled this way on the wire, so the expected text has to
    // keep it. The end type 0x36 comes out in decimal as 54.
    const std::string content =
        "<content><alarm><alarm-type>1</alarm-type><channel-id>2</channel-id><alarm-status>-1</alarm-status>"
        "<alarm-time>3000000000</alarm-time></alarm><agent><ua-type>54</ua-type><dispaly-name>Cam&amp;1"
        "</dispaly-name><device-id>D1</device-id><ip-address>10.0.0.9</ip-address></agent></content>";
    EXPECT_EQ(EncodeBlock(msg).Body(), Body("Alarm", "qdc to qds unknown", content));
    EXPECT_EQ(FlatBody(EncodeFlat(msg)), Body("NOTIFY", "QDS_TO_QDC_NOTIFY_REQ", content));

    msg.m_content = {};
    msg.m_content.alarm.channelId = 5;
    std::strcpy(msg.m_content.agent.deviceId, "D1");
    EXPECT_EQ(EncodeBlock(msg).Body(),
              Body("Alarm", "qdc to qds unknown",
                   "<content><alarm><channel-id>5</channel-id></alarm><agent><device-id>D1</device-id></agent>"
                   "</content>"));
}

TEST_F(AlarmReport, AlarmNoticeIsReadFromEitherForm) {
    // The agent stands before the alarm, the reverse of the written order, so elements are found
    // by name. The name of 20 digits is cut to 15, and the later display-name is not taken for
    // dispaly-name.
    const std::string body = Received(
        "<content><agent><ua-type>300</ua-type><dispaly-name>12345678901234567890</dispaly-name>"
        "<ip-address>10.0.0.9</ip-address><display-name>X</display-name></agent><alarm><alarm-type>1</alarm-type>"
        "<alarm-status>-1</alarm-status><alarm-time>3000000000</alarm-time></alarm></content>");
    for (bool flat : {false, true}) {
        CQDNotifyQDCAlarmReqMsg msg;
        ASSERT_EQ(flat ? DecodeFlat(msg, kQdcAlarm, body) : DecodeBlock(msg, kQdcAlarm, body), 0);
        ExpectParties(msg);
        EXPECT_EQ(msg.m_content.alarm.alarmType, 1);
        EXPECT_EQ(msg.m_content.alarm.channelId, 0);
        EXPECT_EQ(msg.m_content.alarm.alarmStatus, -1);
        EXPECT_EQ(msg.m_content.alarm.alarmTime, 3000000000u); // read back as written
        EXPECT_EQ(msg.m_content.agent.endType, 44);            // the low 8 bits of 300
        EXPECT_STREQ(msg.m_content.agent.displayName, "123456789012345");
        EXPECT_STREQ(msg.m_content.agent.deviceId, "");
        EXPECT_STREQ(msg.m_content.agent.host, "10.0.0.9");
    }

    CQDNotifyQDCAlarmReqMsg bare;
    EXPECT_EQ(DecodeBlock(bare, kQdcAlarm, Received("")), 0);
    ExpectParties(bare);
    EXPECT_EQ(bare.m_content.alarm.alarmType, 0);

    // A well-formed body with another root element fails without counting as damaged, and the
    // parties stay empty.
    CQDNotifyQDCAlarmReqMsg other;
    EXPECT_EQ(DecodeFlat(other, kQdcAlarm, "<alarm><content/></alarm>"), -1);
    EXPECT_FALSE(other.IsDamaged());
    EXPECT_STREQ(other.m_from.deviceId, "");
}

} // namespace
} // namespace qds::msg::test
