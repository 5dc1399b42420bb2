#include "msg/QDMsgSystem.h"

#include "msg/MsgTestSupport.h"

namespace qds::msg::test {
namespace {

using SystemMsg = MsgTest;

std::string Body(const std::string& header, const std::string& content) {
    return std::string(kDecl) + "<qd_msg><header>" + header + "</header>" + content + "</qd_msg>";
}

std::string FlatBody(const std::vector<uint8_t>& flat) {
    return flat.size() < 32 ? std::string() : std::string(flat.begin() + 32, flat.end());
}

template <class Msg>
Msg Make(uint32_t code, uint32_t cseq, uint16_t status = 0) {
    Msg msg;
    msg.m_nMsgType = code;
    msg.m_nCSeq = cseq;
    msg.m_nStatus = status;
    return msg;
}

// ---- QDO area ------------------------------------------------------------------

TEST_F(SystemMsg, AreaQueryIsItsHeaderAndIsReadFromThePacketHeader) {
    auto query = Make<CQDQdoAreaReqMsg>(0x33350111, 7);
    EXPECT_EQ(EncodeBlock(query).Body(),
              Body("<method>System</method><action>qdh to qds area query request</action><cseq>7</cseq>", ""));
    // The flat action is the same whatever the roles.
    query.m_nMsgType = 0x34350111;
    EXPECT_EQ(FlatBody(EncodeFlat(query)),
              Body("<method>SystemInfo</method><action>QDH_TO_QDS_QDO_AREA_QUERY_REQ</action><cseq>7</cseq>", ""));

    CQDQdoAreaReqMsg received;
    EXPECT_EQ(DecodeBlock(received, 0x33350111, "<not xml"), 0);
    EXPECT_EQ(DecodeFlat(received, 0x33350111, "<not xml"), 0);
    EXPECT_EQ(received.m_nCSeq, 7u);
    EXPECT_FALSE(received.IsDamaged());
}

QD_QdoAreaList TwoEntries() {
    QD_QdoAreaList list{};
    list.count = 2;
    std::strcpy(list.entries[0].telNum, "101");
    std::strcpy(list.entries[0].deviceId, "A1");
    std::strcpy(list.entries[0].displayName, "Gate");
    std::strcpy(list.entries[0].ipAddress, "10.0.0.1"); // never travels
    list.entries[0].port = 5060;
    std::strcpy(list.entries[1].ipAddress, "10.0.0.2");
    std::strcpy(list.entries[2].deviceId, "beyond the count");
    return list;
}

TEST_F(SystemMsg, AreaAnswerCarriesItsResultAlwaysAndTheListOnlyWhenAccepted) {
    const std::string kBlockHeader =
        "<method>System</method><action>qds to qdh area query response</action><cseq>7</cseq>";
    struct Case {
        uint16_t status;
        int32_t count;
        const char* content;
    } cases[] = {
        {200, 2,
         "<content><ret-code>200</ret-code><ret-description>OK</ret-description><qdo-info><num>2</num>"
         "<qdo><tel-num>101</tel-num><device-id>A1</device-id><display-name>Gate</display-name></qdo><qdo/>"
         "</qdo-info></content>"},
        {200, 0, "<content><ret-code>200</ret-code><ret-description>OK</ret-description></content>"},
        {200, 21, "<content><ret-code>200</ret-code><ret-description>OK</ret-description></content>"},
        {200, -1, "<content><ret-code>200</ret-code><ret-description>OK</ret-description></content>"},
        {801, 2, "<content><ret-code>801</ret-code><ret-description></ret-description></content>"},
        {0, 2, "<content><ret-code>0</ret-code><ret-description></ret-description></content>"},
    };
    for (const Case& c : cases) {
        auto answer = Make<CQDQdoAreaRspMsg>(0x35330112, 7, c.status);
        answer.m_content = TwoEntries();
        answer.m_content.count = c.count;
        EXPECT_EQ(EncodeBlock(answer).Body(), Body(kBlockHeader, c.content)) << c.status << " " << c.count;
    }

    auto answer = Make<CQDQdoAreaRspMsg>(0x35340112, 7, 200);
    answer.m_content = TwoEntries();
    const std::string flat =
        Body("<method>SystemInfo</method><action>QDH_TO_QDS_QDO_AREA_QUERY_RSP</action><cseq>7</cseq>",
             "<content><ret-code>200</ret-code><ret-description>OK</ret-description><qdo-info><num>2</num>"
             "<qdo><tel-num>101</tel-num><device-id>A1</device-id><display-name>Gate</display-name></qdo><qdo />"
             "</qdo-info></content>");
    std::vector<uint8_t> bytes = EncodeFlat(answer);
    EXPECT_EQ(FlatBody(bytes), flat);
    ASSERT_EQ(lastFlat, 32 + 354);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 12),
              (std::vector<uint8_t>{0xEE, 0, 0, 0x28, 0, 0, 0x01, 0x62, 0x35, 0x34, 0x01, 0x12}));
}

TEST_F(SystemMsg, AreaAnswerListTooLongForTheFlatFormFailsThere) {
    auto answer = Make<CQDQdoAreaRspMsg>(0x35330112, 7, 200);
    answer.m_content.count = 20;
    for (QD_GrantConfigDev& entry : answer.m_content.entries) {
        std::memset(entry.displayName, 'n', sizeof entry.displayName - 1);
        std::memset(entry.deviceId, 'd', sizeof entry.deviceId); // no NUL: 19 travel
    }
    EXPECT_EQ(EncodeFlat(answer).size(), 0u);
    EXPECT_EQ(lastFlat, -1);
    Encoded block = EncodeBlock(answer);
    ASSERT_EQ(block.result, 0);
    EXPECT_GT(block.blocks.size(), 1u);
    EXPECT_NE(block.Body().find("<qdo><device-id>ddddddddddddddddddd</device-id><display-name>"), std::string::npos);

    CQDQdoAreaRspMsg received;
    ASSERT_EQ(DecodeBlock(received, 0x35330112, block.Body(), 200), 0);
    EXPECT_EQ(received.m_content.count, 20);
    EXPECT_STREQ(received.m_content.entries[19].deviceId, "ddddddddddddddddddd");
}

TEST_F(SystemMsg, AreaAnswerIsReadOnlyAsFarAsItsResultAndCountGo) {
    const std::string kOk = "<content><ret-code>200</ret-code>";
    struct Case {
        uint16_t status;
        std::string body;
        int32_t result;
        int32_t count;
        const char* firstId;
        const char* secondId;
        bool damaged = false;
    } cases[] = {
        {200,
         "<qd_msg><header/>" + kOk +
             "<qdo-info><num>2</num><qdo><device-id>A</device-id><tel-num>1</tel-num></qdo><x/>"
             "<qdo><device-id>B</device-id></qdo><qdo><device-id>C</device-id></qdo></qdo-info></content></qd_msg>",
         0, 2, "A", "B"},
        {200,
         "<other><header/>" + kOk +
             "<qdo-info><num>3</num><qdo><device-id>A</device-id></qdo></qdo-info></content></other>",
         0, 3, "A", ""},
        {200,
         "<qd_msg><header/>" + kOk +
             "<qdo-info><num>21</num><qdo><device-id>A</device-id></qdo></qdo-info></content></qd_msg>",
         0, 0, "", ""},
        {200,
         "<qd_msg><header/>" + kOk +
             "<qdo-info><num>-2</num><qdo><device-id>A</device-id></qdo></qdo-info></content></qd_msg>",
         0, 0, "", ""},
        {200, "<qd_msg><header/>" + kOk + "<qdo-info><qdo><device-id>A</device-id></qdo></qdo-info></content></qd_msg>",
         0, 0, "", ""},
        {200, "<qd_msg><header/>" + kOk + "</content></qd_msg>", 0, 0, "", ""},
        {200,
         "<qd_msg><header/><content><ret-code>404</ret-code><qdo-info><num>1</num><qdo><device-id>A</device-id>"
         "</qdo></qdo-info></content></qd_msg>",
         0, 0, "", ""},
        {801, "<not xml", 0, 0, "", ""},
        {200, "<qd_msg>" + kOk + "</content></qd_msg>", -1, 0, "", ""},
        {200, "<qd_msg><header/></qd_msg>", -1, 0, "", ""},
        {200, "<qd_msg><header/><content><ret-code/></content></qd_msg>", -1, 0, "", ""},
        {200, "", -1, 0, "", ""},
        {200, "<qd_msg><header/>" + kOk + "</qd_msg>", -1, 0, "", "", true},
    };
    for (const Case& c : cases) {
        for (bool flat : {false, true}) {
            CQDQdoAreaRspMsg msg;
            EXPECT_EQ(
                flat ? DecodeFlat(msg, 0x35330112, c.body, c.status) : DecodeBlock(msg, 0x35330112, c.body, c.status),
                c.result)
                << c.body;
            EXPECT_EQ(msg.m_content.count, c.count) << c.body;
            EXPECT_STREQ(msg.m_content.entries[0].deviceId, c.firstId) << c.body;
            EXPECT_STREQ(msg.m_content.entries[1].deviceId, c.secondId) << c.body;
            EXPECT_EQ(msg.IsDamaged(), c.damaged) << c.body;
            EXPECT_EQ(msg.m_nStatus, c.status);
        }
    }
}

TEST_F(SystemMsg, AreaAnswerRefusedKeepsTheListAndLongTextsAreCut) {
    CQDQdoAreaRspMsg msg;
    msg.m_content = TwoEntries();
    ASSERT_EQ(DecodeBlock(msg, 0x35330112, "", 603), 0);
    EXPECT_EQ(msg.m_content.count, 2);
    EXPECT_STREQ(msg.m_content.entries[0].deviceId, "A1");

    ASSERT_EQ(DecodeBlock(msg, 0x35330112,
                          "<qd_msg><header/><content><ret-code>200</ret-code><qdo-info><num>1</num><qdo>"
                          "<display-name>0123456789012345678901234567890123456789</display-name>"
                          "<tel-num>01234567890123456789</tel-num></qdo></qdo-info></content></qd_msg>",
                          200),
              0);
    EXPECT_EQ(msg.m_content.count, 1);
    EXPECT_STREQ(msg.m_content.entries[0].displayName, "0123456789012345678901234567890");
    EXPECT_STREQ(msg.m_content.entries[0].telNum, "012345678901234");
}

// ---- Time --------------------------------------------------------------------------

const std::string kTime64 = "GwAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";

TEST_F(SystemMsg, TimeMessagesWriteTheirValueUnderTheNameOfTheirCode) {
    struct Case {
        bool response;
        uint32_t code;
        std::string value;
        const char* flatHeader;
        const char* blockHeader;
    } cases[] = {
        {true, 0x35340104, kTime64, "<method>SYSTEM</method><action>QDS_TO_QDO_NTP_RSP</action><cseq>9</cseq>",
         "<method>System</method><action>qds to qdo ntp response</action><cseq>9</cseq>"},
        {true, 0, kTime64, "<method>SYSTEM</method><cseq>9</cseq>",
         "<method>Unknown</method><action>Unknown</action><cseq>9</cseq>"},
        {false, 0x2A350103, "", "<method>SYSTEM</method><action>ACP_TO_QDS_NTP_REQ</action><cseq>9</cseq>",
         "<method>System</method><action>acp to qds ntp request</action><cseq>9</cseq>"},
        {false, 0x33340103, "x", "<method>SYSTEM</method><action>QDH_TO_QDO_NTP_REQ</action><cseq>9</cseq>",
         "<method>System</method><action>qdh to qdo ntp request</action><cseq>9</cseq>"},
        {true, 0x34350104, "x", "<method>SYSTEM</method><cseq>9</cseq>",
         "<method>System</method><action>qdo to qds ntp response</action><cseq>9</cseq>"},
        {true, 0x352A0104, "x", "<method>SYSTEM</method><action>QDS_TO_ACP_NTP_RSP</action><cseq>9</cseq>",
         "<method>System</method><action>qds to acp ntp response</action><cseq>9</cseq>"},
        {true, 0x34330104, "x", "<method>SYSTEM</method><action>QDO_TO_QDH_NTP_RSP</action><cseq>9</cseq>",
         "<method>System</method><action>qdo to qdh ntp response</action><cseq>9</cseq>"},
        {false, 0x34350103, "x", "<method>SYSTEM</method><action>QDO_TO_QDS_NTP_REQ</action><cseq>9</cseq>",
         "<method>System</method><action>qdo to qds ntp request</action><cseq>9</cseq>"},
        {false, 0x36350103, "x", "<method>SYSTEM</method><action>QDC_TO_QDS_NTP_REQ</action><cseq>9</cseq>",
         "<method>System</method><action>qdc to qds ntp request</action><cseq>9</cseq>"},
        {true, 0x35360104, "x", "<method>SYSTEM</method><action>QDS_TO_QDC_NTP_RSP</action><cseq>9</cseq>",
         "<method>System</method><action>qds to qdc ntp response</action><cseq>9</cseq>"},
    };
    for (const Case& c : cases) {
        CQDNTPReqMsg query;
        CQDNTPRspMsg answer;
        CQDMsg& msg = c.response ? static_cast<CQDMsg&>(answer) : query;
        msg.m_nMsgType = c.code;
        msg.m_nCSeq = 9;
        std::strcpy(c.response ? answer.m_content.timeValue : query.m_content.timeValue, c.value.c_str());
        const std::string content = "<content><TimeValue>" + c.value + "</TimeValue></content>";
        EXPECT_EQ(FlatBody(EncodeFlat(msg)), Body(c.flatHeader, content)) << c.code;
        EXPECT_EQ(EncodeBlock(msg).Body(), Body(c.blockHeader, content)) << c.code;
    }

    auto answer = Make<CQDNTPRspMsg>(0x35340104, 9, 200);
    std::memcpy(answer.m_content.timeValue, kTime64.c_str(), 65);
    std::vector<uint8_t> bytes = EncodeFlat(answer, 1400);
    ASSERT_EQ(lastFlat, 32 + 234);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 32),
              (std::vector<uint8_t>{0xEE, 0, 0, 0x28, 0, 0, 0, 234, 0x35, 0x34, 1, 4, 0, 0,   0, 0,
                                    0,    0, 0, 0,    0, 0, 0, 9,   0,    0,    0, 0, 0, 200, 0, 0}));
    EXPECT_EQ(EncodeFlat(answer, 32 + 233).size(), 0u); // one byte short
    EXPECT_EQ(lastFlat, -1);

    // A value filling its field without a NUL sends 127 characters.
    std::memset(answer.m_content.timeValue, 'A', sizeof answer.m_content.timeValue);
    EXPECT_NE(FlatBody(EncodeFlat(answer)).find("<TimeValue>" + std::string(127, 'A') + "</TimeValue>"),
              std::string::npos);
}

TEST_F(SystemMsg, TimeValueIsRequiredAndNeverCut) {
    struct Case {
        std::string body;
        int32_t result;
        std::string value;
        bool damaged = false;
    } cases[] = {
        {"<qd_msg><header><cseq>3</cseq></header><content><TimeValue>" + kTime64 + "</TimeValue></content></qd_msg>", 0,
         kTime64},
        {"<other><header/><content><x/><TimeValue>AQID</TimeValue><TimeValue>BB</TimeValue></content></other>", 0,
         "AQID"},
        {"<qd_msg><header/><content><TimeValue>" + std::string(127, 'Q') + "</TimeValue></content></qd_msg>", 0,
         std::string(127, 'Q')},
        {"<qd_msg><header/><content><TimeValue>" + std::string(128, 'Q') + "</TimeValue></content></qd_msg>", -1, "",
         true},
        {"<qd_msg><header/><content><TimeValue>" + std::string(200, 'Q') + "</TimeValue></content></qd_msg>", -1, "",
         true},
        {"<qd_msg><header/><content><TimeValue></TimeValue></content></qd_msg>", -1, ""},
        {"<qd_msg><header/><content><TimeValue/></content></qd_msg>", -1, ""},
        {"<qd_msg><header/><content/></qd_msg>", -1, ""},
        {"<qd_msg><header/><TimeValue>AQID</TimeValue></qd_msg>", -1, ""},
        {"<qd_msg><content><TimeValue>AQID</TimeValue></content></qd_msg>", -1, ""},
        {"", -1, ""},
        {"<qd_msg><header/><content><TimeValue>AQID</content></qd_msg>", -1, "", true},
    };
    for (const Case& c : cases) {
        for (bool flat : {false, true}) {
            CQDNTPReqMsg query;
            EXPECT_EQ(flat ? DecodeFlat(query, 0x34350103, c.body) : DecodeBlock(query, 0x34350103, c.body), c.result)
                << c.body;
            EXPECT_EQ(query.m_content.timeValue, c.value) << c.body;
            EXPECT_EQ(query.IsDamaged(), c.damaged) << c.body;
            EXPECT_EQ(query.m_nCSeq, 7u); // the packet header counts
        }
        CQDNTPRspMsg answer;
        EXPECT_EQ(DecodeBlock(answer, 0x35340104, c.body, 200), c.result) << c.body;
        EXPECT_EQ(answer.m_content.timeValue, c.value) << c.body;
    }
}

TEST_F(SystemMsg, TimeResponderReadsTheHeaderElementToo) {
    const std::string body =
        "<qd_msg><header><method>SYSTEM</method><cseq>11</cseq></header><content><TimeValue>AQID</TimeValue>"
        "</content></qd_msg>";
    QDNtpContent content{};
    MsgHeaderRecord header{};
    ASSERT_EQ(XmlNtp.FromText(body.data(), body.size(), content, &header), ParseResult::kOk);
    EXPECT_STREQ(header.method, "SYSTEM");
    EXPECT_EQ(header.cseq, 11u);
    EXPECT_STREQ(content.timeValue, "AQID");
}

// ---- Temporary account -------------------------------------------------------------------

TEST_F(SystemMsg, AccountQueryWritesWhatIsSet) {
    auto query = Make<CQDGetTmpAccountReqMsg>(0x33350113, 7);
    std::strcpy(query.m_content.ipAddress, "10.0.0.9");
    const std::string content = "<content><ip-address>10.0.0.9</ip-address></content>";
    EXPECT_EQ(
        EncodeBlock(query).Body(),
        Body("<method>System</method><action>qdh to qds get tmp account request</action><cseq>7</cseq>", content));
    EXPECT_EQ(FlatBody(EncodeFlat(query)),
              Body("<method>ACCOUNT</method><action>Get tmp account req</action><cseq>7</cseq>", content));

    query.m_content = {};
    query.m_content.uaType = 52;
    std::memset(query.m_content.macAddress, 'm', sizeof query.m_content.macAddress);
    EXPECT_EQ(FlatBody(EncodeFlat(query)),
              Body("<method>ACCOUNT</method><action>Get tmp account req</action><cseq>7</cseq>",
                   "<content><ua-type>52</ua-type><mac-address>mmmmmmmmmmmmmmmmmmm</mac-address></content>"));
    query.m_content = {};
    EXPECT_EQ(FlatBody(EncodeFlat(query)),
              Body("<method>ACCOUNT</method><action>Get tmp account req</action><cseq>7</cseq>", "<content />"));
}

TEST_F(SystemMsg, AccountAnswerCarriesTheAccountOnlyWhenGranted) {
    auto answer = Make<CQDGetTmpAccountRspMsg>(0x35330114, 7, 200);
    std::strcpy(answer.m_content.ipAddress, "10.0.0.7");
    std::strcpy(answer.m_content.deviceId, "D7");
    answer.m_content.port = 5060;
    std::strcpy(answer.m_content.telNum, "107");
    std::strcpy(answer.m_content.tDeviceId, "T7");
    const std::string content =
        "<content><ip-address>10.0.0.7</ip-address><device-id>D7</device-id><port>5060</port><tel-num>107</tel-num>"
        "<t-deviceid>T7</t-deviceid></content>";
    const std::string flat =
        Body("<method>ACCOUNT</method><action>Get tmp account rsp</action><cseq>7</cseq>", content);
    EXPECT_EQ(FlatBody(EncodeFlat(answer, 1400)), flat);
    EXPECT_EQ(lastFlat, 32 + 273);
    EXPECT_EQ(
        EncodeBlock(answer).Body(),
        Body("<method>System</method><action>qds to qdh get tmp account response</action><cseq>7</cseq>", content));

    answer.m_nStatus = 603;
    EXPECT_EQ(FlatBody(EncodeFlat(answer)),
              Body("<method>ACCOUNT</method><action>Get tmp account rsp</action><cseq>7</cseq>", ""));
}

TEST_F(SystemMsg, AccountQueryIsReadFromARootOfAnyName) {
    struct Case {
        std::string body;
        int32_t result;
        uint32_t uaType;
        const char* ip;
        const char* mac;
    } cases[] = {
        {"<other><header/><content><ua-type>51</ua-type><ip-address>0123456789012345678901234567890123456789"
         "</ip-address><mac-address>00:11</mac-address></content></other>",
         0, 51, "0123456789012345678901234567890", "00:11"},
        {"<qd_msg><header/><content><ua-type>x</ua-type></content></qd_msg>", 0, 0, "", ""},
        {"<qd_msg><header/></qd_msg>", -1, 0, "", ""},
        {"<qd_msg><content><ua-type>51</ua-type></content></qd_msg>", -1, 0, "", ""},
    };
    for (const Case& c : cases) {
        for (bool flat : {false, true}) {
            CQDGetTmpAccountReqMsg query;
            EXPECT_EQ(flat ? DecodeFlat(query, 0x33350113, c.body) : DecodeBlock(query, 0x33350113, c.body), c.result)
                << c.body;
            EXPECT_EQ(query.m_content.uaType, c.uaType);
            EXPECT_STREQ(query.m_content.ipAddress, c.ip);
            EXPECT_STREQ(query.m_content.macAddress, c.mac);
        }
    }
}

TEST_F(SystemMsg, AccountAnswerNeedsItsContentOnlyWhenGranted) {
    struct Case {
        uint16_t status;
        std::string body;
        int32_t result;
        uint16_t port;
        uint32_t uaType;
    } cases[] = {
        {200, "<qd_msg><header/><content><port>5060</port><tel-num>1</tel-num></content></qd_msg>", 0, 5060, 0},
        {200, "<qd_msg><header/><content><port>70000</port><ua-type>-1</ua-type></content></qd_msg>", 0, 70000 & 0xFFFF,
         4294967295u},
        {200, "<qd_msg><header/></qd_msg>", -1, 0, 0},
        {603, "<qd_msg><header/></qd_msg>", 0, 0, 0},
        {603, "<qd_msg><header/><content><port>5060</port></content></qd_msg>", 0, 0, 0},
        {603, "<qd_msg/>", -1, 0, 0},
    };
    for (const Case& c : cases) {
        for (bool flat : {false, true}) {
            CQDGetTmpAccountRspMsg answer;
            EXPECT_EQ(flat ? DecodeFlat(answer, 0x35330114, c.body, c.status)
                           : DecodeBlock(answer, 0x35330114, c.body, c.status),
                      c.result)
                << c.body;
            EXPECT_EQ(answer.m_content.port, c.port) << c.body;
            EXPECT_EQ(answer.m_content.uaType, c.uaType) << c.body;
            EXPECT_EQ(answer.m_nStatus, c.status);
        }
    }
}

} // namespace
} // namespace qds::msg::test
