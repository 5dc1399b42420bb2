/*
 * Checks the device messages that QDO exchanges with QDS and QDH, in both directions. Outgoing
 * objects are encoded and compared with the body built by Sent, while literal bodies from Received
 * are decoded and the fields inspected. The classes differ in what they insist on: some require a
 * content element, some accept its absence, and some ignore the body altogether. The tests pin
 * down these differences together with field limits, Base64 data and the bounds of the camera
 * list. Several tests decode into one object repeatedly, which shows that nothing remains from the
 * message before.
 */
#include "msg/QDMsgDevice.h"

#include <memory>

#include "msg/MsgTestSupport.h"

namespace qds::msg::test {
namespace {

using DeviceQueries = MsgTest;

// The high bytes name sender and receiver, with 0x35 for QDS, 0x34 for QDO and 0x33 for QDH; the
// low bytes are category and code. So 0x35340118 goes from QDS to QDO with category 1 and code
// 0x18, which is 24.
constexpr uint32_t kWebServiceUrlRsp = 0x35340118; // QDS to QDO, 1/24
constexpr uint32_t kStateNotify = 0x34350119;      // QDO to QDS, 1/25
constexpr uint32_t kDevInfoReq = 0x3534011B;       // 1/27
constexpr uint32_t kDevInfoRsp = 0x3435011C;       // 1/28
constexpr uint32_t kMonitorListReq = 0x3435011F;   // 1/31
constexpr uint32_t kMonitorListRsp = 0x35340120;   // 1/32
constexpr uint32_t kExtQuery2Req = 0x34350123;     // 1/35
constexpr uint32_t kExtQuery2Rsp = 0x35340124;     // 1/36
constexpr uint32_t kArmPwdQueryRsp = 0x34330126;   // QDO to QDH, 1/38
constexpr uint32_t kArmPwdNotifyReq = 0x33340127;  // QDH to QDO, 1/39

// A received body: the short header as a peer writes it, then content.
std::string Received(const std::string& content) {
    // Carries no action element, so each decode that succeeds with it shows that the receiver
    // doesn't need one.
    return std::string(kDecl) + "<qd_msg><header><method>System</method><cseq>7</cseq></header>" + content +
           "</qd_msg>";
}

// A sent body of the given action with cseq 7.
std::string Sent(const std::string& action, const std::string& content) {
    // Has no call-id, which matches messages from Outgoing because their ids are zero. The content
    // must be given already escaped.
    return std::string(kDecl) + "<qd_msg><header><method>System</method><action>" + action +
           "</action><cseq>7</cseq></header>" + content + "</qd_msg>";
}

// The class can't be deduced from the arguments, so callers name it. Requests leave the status at
// 0 and answers pass their own.
template <class Msg>
Msg Outgoing(uint32_t code, uint16_t status = 0) {
    Msg msg;
    msg.m_nMsgType = code;
    msg.m_nCSeq = 7;
    msg.m_nStatus = status;
    return msg;
}

TEST_F(DeviceQueries, WebServiceAddressTravelsOnlyWithStatus200) {
    auto msg = Outgoing<CQDGetWebServiceUrlRspMsg>(kWebServiceUrlRsp, 200);
    msg.m_nCallId[0] = 1;
    msg.m_nCallId[1] = 2;
    std::strcpy(msg.m_content.url, "http://a/b?x=1&y=2");
    std::strcpy(msg.m_content.userName, "u");
    std::strcpy(msg.m_content.password, "p");
    Encoded encoded = EncodeBlock(msg);
    ASSERT_EQ(encoded.result, 0);
    // This code has an action text of its own, where the other codes tested here end in "unknown".
    // The ampersand in the address is escaped.
    EXPECT_EQ(encoded.Body(), std::string(kDecl) +
                                  "<qd_msg><header><method>System</method><action>qds to qdo get QDMS response"
                                  "</action><call-id>21</call-id><cseq>7</cseq></header><content>"
                                  "<url>http://a/b?x=1&amp;y=2</url><user-name>u</user-name><password>p</password>"
                                  "</content></qd_msg>");
    // The length 0x0101 is 257 bytes of body, not counting these 32. Call-id index 1 precedes
    // index 0, and the status 200 stands near the end as 0x00C8.
    const std::vector<uint8_t> header = {0xEE, 0, 0, 0x28, 0, 0, 0x01, 0x01, 0x35, 0x34, 0x01, 0x18, 0, 0,    0, 2,
                                         0,    0, 0, 1,    0, 0, 0,    7,    0,    0,    0,    0,    0, 0xC8, 0, 0};
    EXPECT_EQ(encoded.Header(), header);

    // With both ids back at zero the call-id element disappears from the body.
    msg.m_nCallId[0] = msg.m_nCallId[1] = 0;
    msg.m_nStatus = 801; // the host's record is not sent
    EXPECT_EQ(EncodeBlock(msg).Body(), std::string(kDecl) +
                                           "<qd_msg><header><method>System</method><action>qds to qdo get QDMS "
                                           "response</action><cseq>7</cseq></header></qd_msg>");
    // Status 200 with nothing set still writes an empty content element, whereas status 801 above
    // writes none. A receiver needs that element, as the next test shows.
    auto empty = Outgoing<CQDGetWebServiceUrlRspMsg>(kWebServiceUrlRsp, 200);
    EXPECT_EQ(EncodeBlock(empty).Body(), Sent("qds to qdo get QDMS response", "<content/>"));
}

TEST_F(DeviceQueries, WebServiceAddressIsReadByTheStatusOfThePacketHeader) {
    const std::string filled =
        Received("<content><url>U</url><user-name>N</user-name><password>P</password></content>");
    CQDGetWebServiceUrlRspMsg accepted;
    ASSERT_EQ(DecodeBlock(accepted, kWebServiceUrlRsp, filled, 200), 0);
    EXPECT_STREQ(accepted.m_content.url, "U");
    EXPECT_STREQ(accepted.m_content.userName, "N");
    EXPECT_STREQ(accepted.m_content.password, "P");

    CQDGetWebServiceUrlRspMsg refused;
    // The same body as before, but status 801 makes the decoder pass over the content. That is a
    // successful decode with empty fields, not an error.
    ASSERT_EQ(DecodeBlock(refused, kWebServiceUrlRsp, filled, 801), 0);
    EXPECT_STREQ(refused.m_content.url, "");
    EXPECT_EQ(refused.m_nStatus, 801);

    CQDGetWebServiceUrlRspMsg missing;
    // With status 200 the content is required. Its absence fails the decode but is not damage,
    // since the XML is well formed.
    EXPECT_EQ(DecodeBlock(missing, kWebServiceUrlRsp, Received(""), 200), -1);
    EXPECT_FALSE(missing.IsDamaged());
    EXPECT_EQ(DecodeBlock(missing, kWebServiceUrlRsp, "<qd_msg><content/></qd_msg>", 801), -1); // no header
    EXPECT_EQ(DecodeBlock(missing, kWebServiceUrlRsp, "<answer><header/><content><url>V</url></content></answer>", 200),
              0); // any root name
    EXPECT_STREQ(missing.m_content.url, "V");
}

// A zero is written out and not omitted, so the receiver can rely on the element. The device-id of
// the query is likewise written when empty, as an opening and closing tag and not in the short
// form.
TEST_F(DeviceQueries, StateAndCommandAreSignedDecimalsAlwaysWritten) {
    auto state = Outgoing<CQDStateNotifyQDSReqMsg>(kStateNotify);
    EXPECT_EQ(EncodeBlock(state).Body(), Sent("qdo to qds unknown", "<content><state>0</state></content>"));
    state.m_content.state = -5;
    EXPECT_EQ(EncodeBlock(state).Body(), Sent("qdo to qds unknown", "<content><state>-5</state></content>"));

    auto query = Outgoing<CQDGetDevInfoReqMsg>(kDevInfoReq);
    EXPECT_EQ(EncodeBlock(query).Body(),
              Sent("qds to qdo unknown", "<content><command>0</command><device-id></device-id></content>"));
    query.m_content.command = 3;
    // Fills the field to its last byte; the encoder stops after 19 characters of the 20-byte
    // field.
    std::memset(query.m_content.deviceId, '9', sizeof query.m_content.deviceId); // no terminator
    EXPECT_EQ(EncodeBlock(query).Body(),
              Sent("qds to qdo unknown",
                   "<content><command>3</command><device-id>9999999999999999999</device-id></content>"));
}

TEST_F(DeviceQueries, StateAndDeviceInfoQueriesRequireHeaderAndContent) {
    struct Case {
        std::string body;
        int32_t result;
        int32_t value;
    } cases[] = {
        {Received("<content><state>12</state></content>"), 0, 12},
        {Received("<content><state> +8x</state></content>"), 0, 8},
        {Received("<content><state>-1</state></content>"), 0, -1},
        {Received("<content><state>abc</state></content>"), 0, 0},
        {Received("<content><other>4</other></content>"), 0, 0},
        {Received(""), -1, 0},
        {"<msg><header/><content><state>4</state></content></msg>", 0, 4},
        {"<qd_msg><content><state>4</state></content></qd_msg>", -1, 0},
    };
    for (const Case& c : cases) {
        CQDStateNotifyQDSReqMsg msg;
        EXPECT_EQ(DecodeBlock(msg, kStateNotify, c.body), c.result) << c.body;
        EXPECT_EQ(msg.m_content.state, c.value) << c.body;
        EXPECT_FALSE(msg.IsDamaged()) << c.body;
    }

    CQDGetDevInfoReqMsg query;
    // The device-id has 22 characters and is cut to 19. It also stands before the command, so the
    // order of elements doesn't matter.
    ASSERT_EQ(DecodeBlock(query, kDevInfoReq,
                          Received("<content><device-id>0123456789012345678901</device-id><command>2</command>"
                                   "</content>")),
              0);
    EXPECT_EQ(query.m_content.command, 2);
    EXPECT_STREQ(query.m_content.deviceId, "0123456789012345678");
    EXPECT_EQ(DecodeBlock(query, kDevInfoReq, Received("")), -1);
}

TEST_F(DeviceQueries, DeviceDataTravelsInBase64) {
    // The lengths 0 to 4 cover each form of padding: one byte gives AQ==, two give AQI= and three
    // give AQID without padding. Empty data omits the element. The last row has a zero byte in the
    // middle, so the data must be handled by length and not as a C string, and it uses the slash
    // of the standard alphabet.
    struct Case {
        std::vector<uint8_t> data;
        std::string element;
    } cases[] = {
        {{}, ""},
        {{0x01}, "<extra-data>AQ==</extra-data>"},
        {{0x01, 0x02}, "<extra-data>AQI=</extra-data>"},
        {{0x01, 0x02, 0x03}, "<extra-data>AQID</extra-data>"},
        {{0x01, 0x02, 0x03, 0x04}, "<extra-data>AQIDBA==</extra-data>"},
        {{0xFF, 0xFE, 0x00, 0x10, 0x80}, "<extra-data>//4AEIA=</extra-data>"},
    };
    for (const Case& c : cases) {
        auto msg = Outgoing<CQDGetDevInfoRspMsg>(kDevInfoRsp, 200);
        msg.m_content.command = 4;
        std::strcpy(msg.m_content.deviceId, "D1");
        msg.m_content.data = c.data;
        EXPECT_EQ(EncodeBlock(msg).Body(),
                  Sent("qdo to qds unknown",
                       "<content><command>4</command><device-id>D1</device-id>" + c.element + "</content>"))
            << c.element;

        // Reads the same element back into a fresh object, so the row checks both directions
        // against one literal.
        CQDGetDevInfoRspMsg received;
        ASSERT_EQ(
            DecodeBlock(received, kDevInfoRsp,
                        Received("<content><command>4</command><device-id>D1</device-id>" + c.element + "</content>")),
            0);
        EXPECT_EQ(received.m_content.data, c.data) << c.element;
        EXPECT_EQ(received.m_content.command, 4);
        EXPECT_STREQ(received.m_content.deviceId, "D1");
    }
}

TEST_F(DeviceQueries, DeviceDataIsReadUpToTheFirstStrangeCharacter) {
    CQDGetDevInfoRspMsg msg;
    // Decoding stops at the exclamation mark: AQID before it gives the bytes 1, 2, 3, and the
    // valid group after it is not read.
    ASSERT_EQ(DecodeBlock(msg, kDevInfoRsp, Received("<content><extra-data>AQID!AQID</extra-data></content>")), 0);
    EXPECT_EQ(msg.m_content.data, (std::vector<uint8_t>{1, 2, 3}));
    // The object still holds three bytes from the decode above. An element without one usable
    // character must replace them with nothing.
    ASSERT_EQ(DecodeBlock(msg, kDevInfoRsp, Received("<content><extra-data>*</extra-data></content>")), 0);
    EXPECT_TRUE(msg.m_content.data.empty());
    ASSERT_EQ(DecodeBlock(msg, kDevInfoRsp, Received("<content><extra-data/><command>1</command></content>")), 0);
    EXPECT_TRUE(msg.m_content.data.empty());
    EXPECT_EQ(msg.m_content.command, 1);

    // The answer's content is optional; its header is not.
    CQDGetDevInfoRspMsg bare;
    EXPECT_EQ(DecodeBlock(bare, kDevInfoRsp, Received("")), 0);
    EXPECT_EQ(DecodeBlock(bare, kDevInfoRsp, "<qd_msg><content><command>1</command></content></qd_msg>"), -1);
    // The command stays 0 although the body has one, because a missing header fails the decode
    // before the content is read.
    EXPECT_EQ(bare.m_content.command, 0);
}

TEST_F(DeviceQueries, DeviceDataLongerThanABlockCrossesTheChain) {
    auto msg = Outgoing<CQDGetDevInfoRspMsg>(kDevInfoRsp, 200);
    // Multiplying by 7 and cutting to a byte runs through all 256 values before repeating, so a
    // lost or shifted piece shows up in the comparison.
    for (int i = 0; i < 1500; ++i)
        msg.m_content.data.push_back(static_cast<uint8_t>(i * 7));
    Encoded encoded = EncodeBlock(msg);
    ASSERT_EQ(encoded.result, 0);
    // 1500 bytes become 2000 Base64 characters, which together with the XML around them need two
    // blocks.
    ASSERT_EQ(encoded.blocks.size(), 2u);
    CQDGetDevInfoRspMsg received;
    ASSERT_EQ(DecodeBlock(received, kDevInfoRsp, encoded.Body()), 0);
    EXPECT_EQ(received.m_content.data, msg.m_content.data);
}

TEST_F(DeviceQueries, MonitorListSendsOneCameraPerEntryForCountsOneToSixteen) {
    auto msg = Outgoing<CQDGetAuthMonitorDevListRspMsg>(kMonitorListRsp, 200);
    std::strcpy(msg.m_content.devices[0].deviceId, "C1");
    std::strcpy(msg.m_content.devices[0].displayName, "Gate");
    // Entry 1 is left empty on purpose. It is still sent as a bare camera element, so the count
    // alone decides how many entries go out and Hall keeps its place.
    std::strcpy(msg.m_content.devices[2].displayName, "Hall");
    msg.m_content.count = 3;
    EXPECT_EQ(EncodeBlock(msg).Body(),
              Sent("qds to qdo unknown",
                   "<content><camera><device-id>C1</device-id><display-name>Gate</display-name></camera><camera/>"
                   "<camera><display-name>Hall</display-name></camera></content>"));
    // A count outside 1 to 16 sends no camera at all; 17 is not cut down to 16.
    for (uint32_t count : {0u, 17u}) {
        msg.m_content.count = count;
        EXPECT_EQ(EncodeBlock(msg).Body(), Sent("qds to qdo unknown", "<content/>")) << count;
    }
    msg.m_content.count = 16;
    const std::string body = EncodeBlock(msg).Body();
    std::size_t cameras = 0;
    // Matches both camera tags with content and bare ones, but not closing tags, where a slash
    // follows the bracket. Starting at + 1 keeps the search from finding the same tag again.
    for (std::size_t at = body.find("<camera"); at != std::string::npos; at = body.find("<camera", at + 1))
        ++cameras;
    EXPECT_EQ(cameras, 16u);
}

TEST_F(DeviceQueries, MonitorListTakesEveryElementFromTheFirstCameraOn) {
    std::string sixteen;
    for (int i = 0; i < 16; ++i)
        sixteen += "<camera/>";
    // Elements before the first camera are skipped, but from there on each element counts whatever
    // its name. So x is left out, while camera and y give 2. The name must match in full to start
    // the list, hence 0 for cam. Sixteen entries fit; a seventeenth fails the whole decode and
    // leaves the count at 0 instead of keeping the first sixteen.
    struct Case {
        std::string content;
        int32_t result;
        uint32_t count;
    } cases[] = {
        {"<content><x><device-id>X</device-id></x><camera><device-id>C1</device-id></camera>"
         "<y><device-id>Y</device-id><display-name>0123456789012345678901234567890123456789</display-name></y>"
         "</content>",
         0, 2},
        {"<content/>", 0, 0},
        {"", 0, 0},
        {"<content><cam/></content>", 0, 0},
        {"<content>" + sixteen + "</content>", 0, 16},
        {"<content>" + sixteen + "<camera/></content>", -1, 0},
    };
    for (const Case& c : cases) {
        CQDGetAuthMonitorDevListRspMsg msg;
        EXPECT_EQ(DecodeBlock(msg, kMonitorListRsp, Received(c.content)), c.result) << c.content;
        EXPECT_EQ(msg.m_content.count, c.count) << c.content;
        EXPECT_FALSE(msg.IsDamaged()) << c.content;
    }
    // The loop compared counts only; this decodes the first row again to look at the entries. The
    // display name of 40 characters is cut to 31.
    CQDGetAuthMonitorDevListRspMsg msg;
    ASSERT_EQ(DecodeBlock(msg, kMonitorListRsp, Received(cases[0].content)), 0);
    EXPECT_STREQ(msg.m_content.devices[0].deviceId, "C1");
    EXPECT_STREQ(msg.m_content.devices[1].deviceId, "Y");
    EXPECT_STREQ(msg.m_content.devices[1].displayName, "0123456789012345678901234567890");
}

TEST_F(DeviceQueries, ExtensionQueryAndArmingPasswordWriteOnlyWhatIsSet) {
    auto query = Outgoing<CQDExtQuery2ReqMsg>(kExtQuery2Req);
    // An unset device-id is omitted here, unlike in the device info query, which writes an empty
    // element.
    EXPECT_EQ(EncodeBlock(query).Body(), Sent("qdo to qds unknown", "<content/>"));
    std::strcpy(query.m_content.deviceId, "D7");
    EXPECT_EQ(EncodeBlock(query).Body(), Sent("qdo to qds unknown", "<content><device-id>D7</device-id></content>"));

    auto answer = Outgoing<CQDExtQuery2RspMsg>(kExtQuery2Rsp, 200);
    std::strcpy(answer.m_content.virtCode, "V1");
    EXPECT_EQ(EncodeBlock(answer).Body(), Sent("qds to qdo unknown", "<content><virt-code>V1</virt-code></content>"));
    std::strcpy(answer.m_content.deviceId, "D7");
    EXPECT_EQ(EncodeBlock(answer).Body(),
              Sent("qds to qdo unknown", "<content><device-id>D7</device-id><virt-code>V1</virt-code></content>"));

    auto password = Outgoing<CArmPwdQueryRspMsg>(kArmPwdQueryRsp, 200);
    EXPECT_EQ(EncodeBlock(password).Body(), Sent("qdo to qdh unknown", "<content/>"));
    // Looks like it already holds a character reference. The encoder must escape the ampersand as
    // plain text, otherwise the receiver would read an A in its place.
    std::strcpy(password.m_content.password, "1&#x41;<2");
    EXPECT_EQ(EncodeBlock(password).Body(),
              Sent("qdo to qdh unknown", "<content><password>1&amp;#x41;&lt;2</password></content>"));
    auto notice = Outgoing<CArmPwdNotifyReqMsg>(kArmPwdNotifyReq);
    // Without a terminator the encoder stops at 63 characters of the 64-byte field.
    std::memset(notice.m_content.password, 'x', sizeof notice.m_content.password); // no terminator
    EXPECT_EQ(EncodeBlock(notice).Body(),
              Sent("qdh to qdo unknown", "<content><password>" + std::string(63, 'x') + "</password></content>"));
}

TEST_F(DeviceQueries, ExtensionQueryAndArmingPasswordReadWhatIsThere) {
    CQDExtQuery2RspMsg answer;
    ASSERT_EQ(DecodeBlock(answer, kExtQuery2Rsp, Received("<content><device-id>D7</device-id></content>")), 0);
    EXPECT_STREQ(answer.m_content.deviceId, "D7");
    EXPECT_STREQ(answer.m_content.virtCode, "");
    ASSERT_EQ(DecodeBlock(answer, kExtQuery2Rsp, Received("<content><virt-code>V</virt-code></content>")), 0);
    // The device-id D7 from the decode before is gone, so a reused object doesn't mix two answers.
    EXPECT_STREQ(answer.m_content.deviceId, "");
    EXPECT_STREQ(answer.m_content.virtCode, "V");

    CQDExtQuery2ReqMsg query;
    // Content is optional for this query, but the header is not, as the bare root below shows.
    EXPECT_EQ(DecodeBlock(query, kExtQuery2Req, Received("")), 0);
    EXPECT_EQ(DecodeBlock(query, kExtQuery2Req, "<qd_msg/>"), -1);

    // One body serves the answer and the change notice.
    const std::string seventy = Received("<content><password>" + std::string(70, 'p') + "</password></content>");
    CArmPwdQueryRspMsg password;
    ASSERT_EQ(DecodeBlock(password, kArmPwdQueryRsp, seventy), 0);
    EXPECT_EQ(std::string(password.m_content.password), std::string(63, 'p'));
    CArmPwdNotifyReqMsg notice;
    ASSERT_EQ(DecodeBlock(notice, kArmPwdNotifyReq, seventy), 0);
    EXPECT_EQ(std::string(notice.m_content.password), std::string(63, 'p'));
}

TEST_F(DeviceQueries, HeaderOnlyQueriesAndReplies) {
    auto query = Outgoing<CArmPwdQueryReqMsg>(0x34330125); // QDO to QDH, 1/37
    Encoded encoded = EncodeBlock(query);
    ASSERT_EQ(encoded.result, 0);
    // The length field is 0 and the packet is a single block of 32 bytes: this class writes no XML
    // at all.
    const std::vector<uint8_t> header = {0xEE, 0, 0, 0x28, 0, 0, 0, 0, 0x34, 0x33, 0x01, 0x25, 0, 0, 0, 0,
                                         0,    0, 0, 0,    0, 0, 0, 7, 0,    0,    0,    0,    0, 0, 0, 0};
    ASSERT_EQ(encoded.blocks.size(), 1u);
    EXPECT_EQ(encoded.blocks[0], header);
    auto reply = Outgoing<CArmPwdNotifyRspMsg>(0x34330128, 200);
    EXPECT_EQ(EncodeBlock(reply).blocks[0].size(), 32u);

    auto list = Outgoing<CQDGetAuthMonitorDevListReqMsg>(kMonitorListReq);
    // Differs from the two password messages: the list request does write an XML body, though with
    // a header element and no content.
    EXPECT_EQ(EncodeBlock(list).Body(), Sent("qdo to qds unknown", ""));

    for (CQDMsg* msg : std::initializer_list<CQDMsg*>{new CArmPwdQueryReqMsg, new CArmPwdNotifyRspMsg,
                                                      new CQDGetAuthMonitorDevListReqMsg}) {
        // Takes over the raw pointer from the list, so each object is deleted at the end of its
        // own pass.
        std::unique_ptr<CQDMsg> owned(msg);
        // The same code is used for all three classes, which accept it, so decoding here doesn't
        // compare the code with the class. The cut-off XML isn't parsed and therefore can't count
        // as damage.
        EXPECT_EQ(DecodeBlock(*msg, 0x34330125, "<broken", 603), 0); // any body is ignored
        EXPECT_EQ(msg->m_nStatus, 603);
        EXPECT_FALSE(msg->IsDamaged());
    }
}

TEST_F(DeviceQueries, EveryClassIsBlockOnlyAndMarksDamage) {
    std::vector<std::unique_ptr<CQDMsg>> all;
    all.emplace_back(new CQDGetWebServiceUrlRspMsg);
    all.emplace_back(new CQDStateNotifyQDSReqMsg);
    all.emplace_back(new CQDGetDevInfoReqMsg);
    all.emplace_back(new CQDGetDevInfoRspMsg);
    all.emplace_back(new CQDGetAuthMonitorDevListRspMsg);
    all.emplace_back(new CQDExtQuery2ReqMsg);
    all.emplace_back(new CQDExtQuery2RspMsg);
    all.emplace_back(new CArmPwdQueryRspMsg);
    all.emplace_back(new CArmPwdNotifyReqMsg);
    // Marks the border at 9: classes added above it parse a body, those below ignore it. A class
    // on the wrong side would meet the wrong expectations in the loop.
    const std::size_t withBody = all.size();
    all.emplace_back(new CQDGetAuthMonitorDevListReqMsg);
    all.emplace_back(new CArmPwdQueryReqMsg);
    all.emplace_back(new CArmPwdNotifyRspMsg);
    for (std::size_t i = 0; i < all.size(); ++i) {
        CQDMsg& msg = *all[i];
        // One code for all classes, since the refusal of the flat form doesn't depend on it.
        msg.m_nMsgType = kStateNotify;
        std::vector<uint8_t> buffer(4096, 0xAB);
        EXPECT_EQ(msg.EncodeToBuffer(buffer.data(), 4096), -1) << i;
        EXPECT_EQ(buffer[0], 0xAB) << i;
        EXPECT_EQ(DecodeFlat(msg, kStateNotify, Received("<content/>")), -1) << i;
        // The remaining checks expect failures from bad bodies, while the header-only classes
        // return 0 for any body.
        if (i >= withBody) continue;
        EXPECT_EQ(DecodeBlock(msg, kStateNotify, Received("<content><state>1</state>"), 200), -1) << i;
        EXPECT_TRUE(msg.IsDamaged()) << i;
        // An empty body also fails, but without damage. The flag was set by the decode just
        // before, so this shows too that each decode clears it.
        EXPECT_EQ(DecodeBlock(msg, kStateNotify, "", 200), -1) << i;
        EXPECT_FALSE(msg.IsDamaged()) << i;
    }
}

} // namespace
} // namespace qds::msg::test
