/*
 * Pins the XML and header bytes of the alarm panel messages in both wire forms, and what decoding
 * takes back from them. Encoding tests fill a message with the shared parties, encode it through
 * the fixture and compare the whole body with a literal, so spacing, element order and escaping
 * all count. Decoding tests wrap a content fragment, send it through the fixture's block or flat
 * decoder and check the fields, the result and the damaged flag. The two forms differ in method
 * and action names, in how an empty element is written, and for some messages in what they carry
 * or read.
 */
#include "msg/QDMsgAlarmPanel.h"

#include "msg/MsgTestSupport.h"

namespace qds::msg::test {
namespace {

using AlarmPanel = MsgTest;

constexpr uint32_t kPasswordNotify = 0x2A35010D; // panel to QDS, 1/13
// The upper half holds the same two bytes as the notice above, swapped for the opposite direction;
// the lower half is 1/14, one above the notice's 1/13.
constexpr uint32_t kAck = 0x352A010E;
constexpr uint32_t kAlarmReport = 0x2A350407;
constexpr uint32_t kAlarmReportRsp = 0x352A0408;
constexpr uint32_t kZoneQuery = 0x352A0409;
constexpr uint32_t kSetMonitor = 0x352A040B;

// The parties every case below carries: the panel P1 to the registrar S1.
constexpr const char* kParties =
    "<from><device-id>P1</device-id></from><to><device-id>S1</device-id><end-type>53</end-type></to>";

// Builds the complete expected text of an encoded body. The cseq of 7 and the parties are fixed
// here, so they must stay in step with what WithParties sets. An empty content string means no
// "content" element at all, which is different from passing an empty element.
std::string Body(const std::string& method, const std::string& action, const std::string& content) {
    return std::string(kDecl) + "<qd_msg><header><method>" + method + "</method><action>" + action +
           "</action><cseq>7</cseq>" + kParties + "</header>" + content + "</qd_msg>";
}

// A received body: no method or action, the parties, then the content.
std::string Received(const std::string& content) {
    // The XML declaration, method, action and cseq are absent, so a successful decode shows that
    // none of them is needed. The message code comes from the 32-byte header instead.
    return std::string("<qd_msg><header>") + kParties + "</header>" + content + "</qd_msg>";
}

// Must mirror kParties: the same two device ids, and an end type of 0x35, which appears in the XML
// as decimal 53. The code given here ends up in header bytes 8 to 11 and the cseq in byte 23.
template <class Msg>
Msg WithParties(uint32_t code) {
    Msg msg;
    msg.m_nMsgType = code;
    msg.m_nCSeq = 7;
    std::strcpy(msg.m_from.deviceId, "P1");
    std::strcpy(msg.m_to.deviceId, "S1");
    msg.m_to.endType = 0x35;
    return msg;
}

// With filled set to false it checks that the parties still have their empty values, which is how
// a test shows that a decoder did not read them.
template <class Msg>
void ExpectParties(const Msg& msg, bool filled = true) {
    EXPECT_STREQ(msg.m_from.deviceId, filled ? "P1" : "");
    EXPECT_STREQ(msg.m_to.deviceId, filled ? "S1" : "");
    EXPECT_EQ(msg.m_to.endType, filled ? 0x35 : 0);
}

// EncodeFlat returns an empty vector on failure. The size check turns that into an empty body, so
// the comparison fails cleanly instead of forming an iterator past the end.
std::string FlatBody(const std::vector<uint8_t>& flat) {
    return flat.size() < 32 ? std::string() : std::string(flat.begin() + 32, flat.end());
}

// ---- Password notice ------------------------------------------------------------

TEST_F(AlarmPanel, PasswordNoticeInBothForms) {
    auto msg = WithParties<CACPPasswordNotifyReqMsg>(kPasswordNotify);
    msg.m_content.operateType = -1;
    // Larger than 2147483647, so a signed 32-bit conversion on the way out would show up as a
    // negative number.
    msg.m_content.time = 3000000000u;
    std::strcpy(msg.m_content.detail, "a<b&c");
    const std::string content =
        "<content><operate-type>-1</operate-type><time>3000000000</time><detail>a&lt;b&amp;c</detail></content>";
    Encoded block = EncodeBlock(msg);
    ASSERT_EQ(block.result, 0);
    EXPECT_EQ(block.Body(), Body("System", "acp to qds password login request", content));
    // Bytes 4 to 7 hold the body length, high byte first: 0x0154 is 340. Bytes 8 to 11 are the
    // message code and byte 23 is the cseq. The last two bytes, which number the blocks of a
    // longer chain, stay zero for a single block.
    const std::vector<uint8_t> header = {0xEE, 0, 0, 0x28, 0, 0, 0x01, 0x54, 0x2A, 0x35, 0x01, 0x0D, 0, 0, 0, 0,
                                         0,    0, 0, 0,    0, 0, 0,    7,    0,    0,    0,    0,    0, 0, 0, 0};
    EXPECT_EQ(block.Header(), header); // body of 340 bytes

    std::vector<uint8_t> flat = EncodeFlat(msg);
    EXPECT_EQ(FlatBody(flat), Body("PASSWORD_NOTIFY", "ACP_TO_QDS_PASSWORD_NOTIFY_REQ", content));
    // EncodeFlat leaves its result in lastFlat, so this must be read before the next flat encode.
    // The body is 6 bytes longer than in the block form: the method name adds 9 and the action is
    // 3 shorter. 346 is 0x015A, the two bytes checked below.
    EXPECT_EQ(lastFlat, 32 + 346);
    EXPECT_EQ(flat[6], 0x01);
    EXPECT_EQ(flat[7], 0x5A);

    // Nothing set: "content" is still written.
    auto empty = WithParties<CACPPasswordNotifyReqMsg>(kPasswordNotify);
    // The block form closes an empty element without a space and the flat form with one, so the
    // two literals are not interchangeable.
    EXPECT_EQ(EncodeBlock(empty).Body(), Body("System", "acp to qds password login request", "<content/>"));
    EXPECT_EQ(FlatBody(EncodeFlat(empty)), Body("PASSWORD_NOTIFY", "ACP_TO_QDS_PASSWORD_NOTIFY_REQ", "<content />"));
}

TEST_F(AlarmPanel, PasswordNoticeIsReadFromEitherForm) {
    // Longer than the field can hold: the decoder is expected to keep the first 63 characters and
    // still report success.
    const std::string detail80(80, 'd');
    const std::string body = Received("<content><operate-type>-1</operate-type><time>3000000000</time><detail>" +
                                      detail80 + "</detail></content>");
    for (bool flat : {false, true}) {
        CACPPasswordNotifyReqMsg msg;
        ASSERT_EQ(flat ? DecodeFlat(msg, kPasswordNotify, body) : DecodeBlock(msg, kPasswordNotify, body), 0);
        ExpectParties(msg);
        EXPECT_EQ(msg.m_content.operateType, -1);
        EXPECT_EQ(msg.m_content.time, 3000000000u); // an unsigned field reads back as written
        EXPECT_EQ(std::string(msg.m_content.detail), detail80.substr(0, 63));
    }

    // A missing "content" is not an error; the parties are read and the fields stay at zero.
    CACPPasswordNotifyReqMsg bare;
    EXPECT_EQ(DecodeBlock(bare, kPasswordNotify, Received("")), 0);
    ExpectParties(bare);
    EXPECT_EQ(bare.m_content.time, 0u);

    // Two kinds of failure are told apart. Well-formed XML with a root other than "qd_msg" gives
    // -1 without the damaged flag and leaves the parties unread, while XML that does not parse
    // gives -1 and sets it. The cseq comes from the binary header, so it is there even when the
    // body is unusable.
    CACPPasswordNotifyReqMsg other;
    EXPECT_EQ(DecodeBlock(other, kPasswordNotify, "<msg><header>" + std::string(kParties) + "</header></msg>"), -1);
    EXPECT_FALSE(other.IsDamaged());
    ExpectParties(other, false);
    EXPECT_EQ(DecodeBlock(other, kPasswordNotify, "<qd_msg><content>"), -1);
    EXPECT_TRUE(other.IsDamaged());
    EXPECT_EQ(other.m_nCSeq, 7u);
}

// ---- Alarm report -----------------------------------------------------------------

TEST_F(AlarmPanel, AlarmReportWritesWhatIsSet) {
    auto msg = WithParties<CACPAlarmReportReqMsg>(kAlarmReport);
    // The values follow the order zone, sensor, sensor type, state, time, announced length, text.
    // The announced 9 differs from the 4 characters of the text and is written as given, not
    // recomputed.
    msg.m_content = {3, 4, 5, -1, 4000000000u, 9, "<x>&"};
    const std::string content =
        "<content><zone-id>3</zone-id><sensor-id>4</sensor-id><sensor-type>5</sensor-type><state>-1</state>"
        "<time>4000000000</time><ext-len>9</ext-len><ext-content>&lt;x&gt;&amp;</ext-content></content>";
    EXPECT_EQ(EncodeBlock(msg).Body(), Body("Alarm", "acp to qds alarm request", content));
    EXPECT_EQ(FlatBody(EncodeFlat(msg)), Body("ACP_ALARM", "ACP_TO_QDS_ALARM_REPORT_REQ", content));

    // The text travels whatever the announced length; zeros and an empty
    // text are left out.
    msg.m_content = {0, 7, 0, 0, 0, 0, "long text"};
    EXPECT_EQ(EncodeBlock(msg).Body(),
              Body("Alarm", "acp to qds alarm request",
                   "<content><sensor-id>7</sensor-id><ext-content>long text</ext-content></content>"));
    msg.m_content = {};
    EXPECT_EQ(EncodeBlock(msg).Body(), Body("Alarm", "acp to qds alarm request", "<content/>"));
}

TEST_F(AlarmPanel, AlarmReportReadsItsExtendedContentWithinTheAnnouncedLength) {
    const std::string numbers =
        "<zone-id>3</zone-id><sensor-id>4</sensor-id><sensor-type>5</sensor-type><state>6</state>"
        "<time>4000000000</time>";
    // The text kept is the shorter of the announced length and what arrived: 5 announced out of 8
    // received gives "abcde", 8 announced out of 3 gives "abc". Zero or a negative length keeps
    // nothing, and the number itself is still stored. A length over the limit fails the whole
    // message.
    struct Case {
        std::string content;
        int32_t result;
        bool damaged;
        int32_t extLen;
        std::string extContent;
    } cases[] = {
        {"<ext-len>5</ext-len><ext-content>abcdefgh</ext-content>", 0, false, 5, "abcde"},
        {"<ext-len>8</ext-len><ext-content>abc</ext-content>", 0, false, 8, "abc"},
        {"<ext-len>0</ext-len><ext-content>abc</ext-content>", 0, false, 0, ""},
        {"<ext-len>-5</ext-len><ext-content>abc</ext-content>", 0, false, -5, ""},
        {"<ext-len>none</ext-len><ext-content>abc</ext-content>", 0, false, 0, ""}, // no digits: 0
        // Without "ext-len" the numbers are read all the same.
        {"<ext-content>abc</ext-content>", 0, false, -1, ""},
        {"<ext-len>348840</ext-len><ext-content>abc</ext-content>", 0, false, 348840, "abc"},
        // Beyond the largest body (255 blocks of 1368 bytes).
        {"<ext-len>348841</ext-len><ext-content>abc</ext-content>", -1, true, -1, ""},
    };
    for (const Case& c : cases) {
        CACPAlarmReportReqMsg msg;
        ASSERT_EQ(DecodeBlock(msg, kAlarmReport, Received("<content>" + numbers + c.content + "</content>")), c.result)
            << c.content;
        // These three checks run for the failing case as well, where the length must be back at -1
        // and the text empty.
        EXPECT_EQ(msg.IsDamaged(), c.damaged) << c.content;
        EXPECT_EQ(msg.m_content.extLen, c.extLen) << c.content;
        EXPECT_EQ(msg.m_content.extContent, c.extContent) << c.content;
        // After a failed decode only the result, the flag and the extended content are checked;
        // the numbers below are expected from successful decodes alone.
        if (c.result != 0) continue;
        ExpectParties(msg);
        EXPECT_EQ(msg.m_content.zoneId, 3);
        EXPECT_EQ(msg.m_content.sensorId, 4);
        EXPECT_EQ(msg.m_content.sensorType, 5);
        EXPECT_EQ(msg.m_content.state, 6);
        EXPECT_EQ(msg.m_content.time, 4000000000u);
    }
}

TEST_F(AlarmPanel, AlarmReportFlatDecodeAndFailureKeepNoContent) {
    // One message object is reused throughout, so anything left over from an earlier decode would
    // be seen.
    CACPAlarmReportReqMsg msg;
    const std::string body = Received("<content><ext-len>3</ext-len><ext-content>abc</ext-content></content>");
    ASSERT_EQ(DecodeFlat(msg, kAlarmReport, body), 0);
    EXPECT_EQ(msg.m_content.extContent, "abc");
    ExpectParties(msg, false); // the flat form reads the report alone

    // Nor does a report without "content" keep what an earlier one held.
    ASSERT_EQ(DecodeBlock(msg, kAlarmReport, Received("")), 0);
    ExpectParties(msg);
    EXPECT_EQ(msg.m_content.extLen, -1);
    EXPECT_EQ(msg.m_content.extContent, "");

    // Fills the message again before the broken body. Without this step the content would already
    // be empty from the decode above, and the checks after the failure would prove nothing.
    ASSERT_EQ(DecodeBlock(msg, kAlarmReport, body), 0);
    EXPECT_EQ(DecodeBlock(msg, kAlarmReport, "<qd_msg"), -1);
    EXPECT_EQ(msg.m_content.extLen, -1);
    EXPECT_EQ(msg.m_content.extContent, "");
}

// ---- Set-up ---------------------------------------------------------------------------

TEST_F(AlarmPanel, SetUpWritesItsAreasInOrder) {
    auto msg = WithParties<CACPSetMonitorReqMsg>(kSetMonitor);
    msg.m_content.operateType = 1;
    msg.m_content.mode = 2;
    // The third area has only zeros, so none of its fields is written, yet it still counts in
    // "sensor-num" and appears as an empty element. The announced number and the elements
    // therefore agree, which matters because the decoder refuses a list that is shorter than
    // announced.
    msg.m_content.areas = {{1, 2, 3, 4}, {5, 6, 7, 8}, {0, 0, 0, 0}};
    const std::string areas =
        "<area><sensor-id>1</sensor-id><sensor-type>2</sensor-type><state>3</state><zone-id>4</zone-id></area>"
        "<area><sensor-id>5</sensor-id><sensor-type>6</sensor-type><state>7</state><zone-id>8</zone-id></area>";
    EXPECT_EQ(EncodeBlock(msg).Body(),
              Body("Alarm", "qds to acp set alarm request",
                   "<content><operate-type>1</operate-type><mode>2</mode><sensor-num>3</sensor-num>" + areas +
                       "<area/></content>"));
    EXPECT_EQ(FlatBody(EncodeFlat(msg)),
              Body("SURVEILLANCE", "QDS_TO_ACP_SETUP_REQ",
                   "<content><operate-type>1</operate-type><mode>2</mode><sensor-num>3</sensor-num>" + areas +
                       "<area /></content>"));

    auto empty = WithParties<CACPSetMonitorReqMsg>(kSetMonitor);
    EXPECT_EQ(EncodeBlock(empty).Body(), Body("Alarm", "qds to acp set alarm request", "<content/>"));
}

TEST_F(AlarmPanel, SetUpReadsTheAnnouncedNumberOfAreas) {
    const std::string area1 = "<area><sensor-id>1</sensor-id><zone-id>4</zone-id></area>";
    const std::string area2 = "<area><state>7</state></area>";
    // The announced number decides: surplus areas are ignored, and other elements between areas
    // are skipped. One or more areas but fewer than announced is a failure without the damaged
    // flag, and leaves no areas. Zero, a negative number or no number gives an empty list, and a
    // count as large as 100000 is refused as damaged.
    struct Case {
        std::string content;
        int32_t result;
        bool damaged;
        std::vector<QDAcpArea> areas;
    } cases[] = {
        {"<sensor-num>2</sensor-num>" + area1 + "<other/>" + area2, 0, false, {{1, 0, 0, 4}, {0, 0, 7, 0}}},
        {"<sensor-num>1</sensor-num>" + area1 + area2 + area2, 0, false, {{1, 0, 0, 4}}},
        {"<sensor-num>3</sensor-num>" + area1 + area2, -1, false, {}},
        // A request without any area gives the announced number of empty ones.
        {"<sensor-num>2</sensor-num>", 0, false, {{}, {}}},
        {"<sensor-num>0</sensor-num>" + area1, 0, false, {}},
        {"<sensor-num>-4</sensor-num>" + area1, 0, false, {}},
        {area1, 0, false, {}},
        {"<sensor-num>100000</sensor-num>" + area1, -1, true, {}},
    };
    for (const Case& c : cases) {
        for (bool flat : {false, true}) {
            CACPSetMonitorReqMsg msg;
            // A leftover area that no case expects, so each case also shows that decoding replaces
            // the old list, on failure too.
            msg.m_content.areas = {{9, 9, 9, 9}};
            const std::string body =
                Received("<content><operate-type>300</operate-type><mode>2</mode>" + c.content + "</content>");
            ASSERT_EQ(flat ? DecodeFlat(msg, kSetMonitor, body) : DecodeBlock(msg, kSetMonitor, body), c.result)
                << c.content;
            EXPECT_EQ(msg.IsDamaged(), c.damaged) << c.content;
            // Has to stop the test on a mismatch, as the loop below indexes both lists by the
            // expected size.
            ASSERT_EQ(msg.m_content.areas.size(), c.areas.size()) << c.content;
            for (std::size_t i = 0; i < c.areas.size(); ++i) {
                // Compares raw bytes, so any padding added to QDAcpArea would take part in the
                // comparison. The expected values are in the order sensor id, sensor type, state,
                // zone id.
                EXPECT_EQ(std::memcmp(&msg.m_content.areas[i], &c.areas[i], sizeof(QDAcpArea)), 0) << c.content;
            }
            if (c.result != 0) continue;
            ExpectParties(msg);
            // 300 is 256 + 44.
            EXPECT_EQ(msg.m_content.operateType, 44); // the low 8 bits of 300
            EXPECT_EQ(msg.m_content.mode, 2);
        }
    }
}

// ---- Zone query and answers ---------------------------------------------------------

TEST_F(AlarmPanel, ZoneQueryIsTheLongHeaderAlone) {
    auto msg = WithParties<CACPZoneQueryReqMsg>(kZoneQuery);
    Encoded block = EncodeBlock(msg);
    ASSERT_EQ(block.result, 0);
    EXPECT_EQ(block.Body(), Body("Alarm", "qds to acp zone query request", ""));
    // The length is below 256, so it fits in the last of the four length bytes.
    EXPECT_EQ(block.blocks[0][7], 233); // the body's length
    EXPECT_EQ(FlatBody(EncodeFlat(msg)), Body("ZONE_QUERY", "QDS_TO_ACP_ZONE_QUERY_REQ", ""));

    for (bool flat : {false, true}) {
        CACPZoneQueryReqMsg query;
        // The query has no fields of its own: a "content" in the received body is accepted and
        // does not disturb the parties.
        const std::string body = Received("<content><zone-id>1</zone-id></content>");
        ASSERT_EQ(flat ? DecodeFlat(query, kZoneQuery, body) : DecodeBlock(query, kZoneQuery, body), 0);
        ExpectParties(query);
    }
}

TEST_F(AlarmPanel, AnswersCarryTheirStatusInTheBlockFormOnly) {
    auto ack = WithParties<CACPACKMsg>(kAck);
    // The block form derives both elements from this one number, including the description text.
    // The flat body carries neither.
    ack.m_nStatus = 603;
    EXPECT_EQ(EncodeBlock(ack).Body(),
              Body("System", "qds to acp password login response",
                   "<content><ret-code>603</ret-code><ret-description>Decline</ret-description></content>"));
    EXPECT_EQ(FlatBody(EncodeFlat(ack)), Body("PASSWORD_NOTIFY", "QDS_TO_ACP_PASSWORD_NOTIFY_RSP", ""));

    auto answer = WithParties<CACPAlarmReportRspMsg>(kAlarmReportRsp);
    answer.m_nStatus = 200;
    EXPECT_EQ(EncodeBlock(answer).Body(),
              Body("Alarm", "qds to acp alarm response",
                   "<content><ret-code>200</ret-code><ret-description>OK</ret-description></content>"));
    EXPECT_EQ(FlatBody(EncodeFlat(answer)), Body("ACP_ALARM", "ACP_TO_QDS_ALARM_REPORT_RSP", ""));

    for (bool flat : {false, true}) {
        CACPAlarmReportRspMsg received;
        // The body says 404 while the header says 200, so the check below can tell which one is
        // used: the status is taken from the header in both forms.
        const std::string body = Received("<content><ret-code>404</ret-code></content>");
        ASSERT_EQ(
            flat ? DecodeFlat(received, kAlarmReportRsp, body, 200) : DecodeBlock(received, kAlarmReportRsp, body, 200),
            0);
        EXPECT_EQ(received.m_nStatus, 200);
        ExpectParties(received);
    }
    CACPACKMsg broken;
    // The header status is expected to survive a body that does not parse, so a caller can still
    // read the answer's status after a -1.
    EXPECT_EQ(DecodeBlock(broken, kAck, "<qd_msg><header>", 200), -1);
    EXPECT_TRUE(broken.IsDamaged());
    EXPECT_EQ(broken.m_nStatus, 200);
}

} // namespace
} // namespace qds::msg::test
