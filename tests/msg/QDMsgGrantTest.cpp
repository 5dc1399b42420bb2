/*
 * Encodes and decodes the grant and device configuration messages as XML and checks exact text,
 * fields and return codes. An encoding test fills a message through Between, passes it to
 * EncodeBlock and compares the result with text that Body assembles from the same sender, receiver
 * and sequence number, so these helpers must change together. A decoding test hands XML to
 * DecodeBlock with a type code and, for grant responses, a status, then reads the fields. Where
 * one object is decoded twice, the second decode must also clear what the first one left.
 */
#include "msg/QDMsgGrant.h"

#include "msg/MsgTestSupport.h"

namespace qds::msg::test {
namespace {

using GrantMsg = MsgTest;

// The header argument is only the inside of the header element, while content is a complete
// element with its own tags. A caller can therefore also put a sibling in front of the content.
std::string Body(const std::string& header, const std::string& content) {
    return std::string(kDecl) + "<qd_msg><header>" + header + "</header>" + content + "</qd_msg>";
}

// From a QDO "A1" to a QDH "B2".
template <class Msg>
Msg Between(uint32_t code) {
    // The receiver gets no end type, which is why kParties has an end-type under from and none
    // under to. The 7 is the cseq that the expected headers spell out.
    Msg msg;
    msg.m_nMsgType = code;
    msg.m_nCSeq = 7;
    msg.m_from.endType = 52;
    std::strcpy(msg.m_from.deviceId, "A1");
    std::strcpy(msg.m_to.deviceId, "B2");
    return msg;
}

// Must agree with the values set in Between. It also serves as decoder input, where it has to
// yield A1 and B2.
const std::string kParties =
    "<from><device-id>A1</device-id><end-type>52</end-type></from><to><device-id>B2</device-id></to>";

QD_GrantConfigDev Device(const char* tel, const char* id, const char* ip, const char* name, uint16_t port) {
    // Zeroing first keeps the text fields terminated, and an empty argument or a port of 0 then
    // stands for a value the encoder leaves out. strcpy checks no length, so each argument must
    // fit its array together with its terminator.
    QD_GrantConfigDev device{};
    std::strcpy(device.telNum, tel);
    std::strcpy(device.deviceId, id);
    std::strcpy(device.ipAddress, ip);
    std::strcpy(device.displayName, name);
    device.port = port;
    return device;
}

// ---- Grant configuration -------------------------------------------------------------

TEST_F(GrantMsg, GrantWritesTheUsedSlotsPacked) {
    auto grant = Between<CQDGrantConfigReqMsg>(0x34330115);
    grant.m_content.uaType = 51;
    std::strcpy(grant.m_content.telNum, "201");
    std::strcpy(grant.m_content.deviceId, "B2");
    std::strcpy(grant.m_content.ipAddress, "10.0.0.2");
    grant.m_content.qds = Device("1", "S1", "10.0.0.1", "", 5060);
    // Nothing inside the array ends the string now, so the encoder has to stop by itself at a
    // fixed length; the run of q in the expected text is that limit.
    std::memset(grant.m_content.qds.displayName, 'q', sizeof grant.m_content.qds.displayName); // no NUL
    grant.m_content.qdo[0] = Device("", "O1", "", "Door", 0);
    // Slot 1 stays empty between two used ones. The expected text has the two qdo elements side by
    // side, so slot numbers do not survive encoding: slot 2 becomes the second element. A port
    // alone is enough to make a slot count as used.
    grant.m_content.qdo[2].port = 7000;
    Encoded encoded = EncodeBlock(grant);
    ASSERT_EQ(encoded.result, 0);
    const std::string expected =
        Body("<method>System</method><action>qdo to qdh grant config request</action><cseq>7</cseq>" + kParties,
             "<content><ua-type>51</ua-type><tel-num>201</tel-num><device-id>B2</device-id>"
             "<ip-address>10.0.0.2</ip-address><qds-info><tel-num>1</tel-num><device-id>S1</device-id>"
             "<ip-address>10.0.0.1</ip-address><display-name>qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqq</display-name>"
             "<port>5060</port></qds-info><qdo-info><qdo><device-id>O1</device-id><display-name>Door</display-name>"
             "</qdo><qdo><port>7000</port></qdo></qdo-info></content>");
    EXPECT_EQ(encoded.Body(), expected);
    // The 32 header bytes hold their numbers with the most significant byte first: bytes 8 to 11
    // are the type code 0x34330115 and bytes 20 to 23 are the sequence number 7.
    EXPECT_EQ(encoded.Header(),
              (std::vector<uint8_t>{0xEE, 0, 0, 0x28, 0, 0, 0x02, 0x8A, 0x34, 0x33, 1, 0x15, 0, 0, 0, 0,
                                    0,    0, 0, 0,    0, 0, 0,    7,    0,    0,    0, 0,    0, 0, 0, 0}));

    CQDGrantConfigReqMsg empty;
    // With 0x3334 in front instead of 0x3433 the action reads qdh to qdo. An untouched message
    // writes no cseq, no parties and no zero or empty values, yet qds-info and qdo-info still
    // appear as empty elements.
    empty.m_nMsgType = 0x33340115;
    EXPECT_EQ(EncodeBlock(empty).Body(), Body("<method>System</method><action>qdh to qdo grant config request</action>",
                                              "<content><qds-info/><qdo-info/></content>"));
}

TEST_F(GrantMsg, GrantFillsSlotsFromTheFirstAndKeepsEight) {
    std::string qdos;
    // Ten entries compete for eight slots, each followed by a foreign x element. The foreign
    // elements must not use up slots, and O9 and O10 are dropped without failing the decode.
    for (int i = 1; i <= 10; ++i)
        qdos += "<qdo><device-id>O" + std::to_string(i) + "</device-id></qdo><x/>";
    // This body gathers the tolerated oddities: the root is not qd_msg, 51x is read as 51, the
    // first of two device-id elements wins, and the display name of 40 characters is cut to 31.
    const std::string body =
        "<other><header><from><device-id>A1</device-id><end-type>52</end-type></from><to><host>h</host></to>"
        "</header><content><ua-type>51x</ua-type><device-id>B2</device-id><device-id>B3</device-id>"
        "<qds-info><display-name>0123456789012345678901234567890123456789</display-name><port>70000</port>"
        "</qds-info><qdo-info>" +
        qdos + "</qdo-info></content></other>";
    CQDGrantConfigReqMsg grant;
    ASSERT_EQ(DecodeBlock(grant, 0x34330115, body), 0);
    EXPECT_EQ(grant.m_content.uaType, 51u);
    EXPECT_STREQ(grant.m_content.deviceId, "B2");
    EXPECT_STREQ(grant.m_content.qds.displayName, "0123456789012345678901234567890");
    // The port keeps its low 16 bits, so 70000 becomes 70000 - 65536 = 4464 instead of being
    // refused.
    EXPECT_EQ(grant.m_content.qds.port, 70000 & 0xFFFF);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(grant.m_content.qdo[i].deviceId, "O" + std::to_string(i + 1));
    EXPECT_EQ(grant.m_content.qdo[0].port, 0);
    EXPECT_STREQ(grant.m_from.deviceId, "A1");
    EXPECT_EQ(grant.m_from.endType, 52);
    EXPECT_STREQ(grant.m_to.host, "h");
    // The body has no cseq element, so this 7 does not come from the XML.
    EXPECT_EQ(grant.m_nCSeq, 7u);

    const std::string packed =
        "<qd_msg><header/><content><qdo-info><qdo><device-id>O1</device-id></qdo><qdo><port>7000</port></qdo>"
        "</qdo-info></content></qd_msg>";
    // The second qdo element has no device-id but still takes the next slot. This is the packed
    // form that encoding produces, so port 7000 lands in slot 1 and slot 2 stays at 0.
    CQDGrantConfigReqMsg two;
    ASSERT_EQ(DecodeBlock(two, 0x34330115, packed), 0);
    EXPECT_STREQ(two.m_content.qdo[0].deviceId, "O1");
    EXPECT_EQ(two.m_content.qdo[1].port, 7000);
    EXPECT_EQ(two.m_content.qdo[2].port, 0);
}

TEST_F(GrantMsg, WhatTheBodiesMustHold) {
    // The two configuration messages and the grant request need both header and content but accept
    // a root called other. The grant response needs the qd_msg root and neither child. An empty
    // body and a malformed one both return -1, so only IsDamaged tells them apart; the last case
    // sets it because its header element is never closed.
    struct Case {
        const char* body;
        int32_t request; // grant, configuration query and answer
        int32_t response;
        bool damaged;
    } cases[] = {
        {"<qd_msg><header/><content/></qd_msg>", 0, 0, false},
        {"<other><header/><content/></other>", 0, -1, false},
        {"<qd_msg><content/></qd_msg>", -1, 0, false},
        {"<qd_msg><header/></qd_msg>", -1, 0, false},
        {"", -1, -1, false},
        {"<qd_msg><header><content/></qd_msg>", -1, -1, true},
    };
    for (const Case& c : cases) {
        CQDGrantConfigReqMsg grant;
        CQDGetDevCfgReqMsg query;
        CQDGetDevCfgRspMsg answer;
        // The list type is spelled out because the three pointers differ in type, and a plain
        // braced list of them could not be deduced. One type code serves all three classes, and it
        // must be stored even when the decode returns -1.
        for (CQDMsg* msg : std::initializer_list<CQDMsg*>{&grant, &query, &answer}) {
            EXPECT_EQ(DecodeBlock(*msg, 0x34330115, c.body), c.request) << c.body;
            EXPECT_EQ(msg->IsDamaged(), c.damaged) << c.body;
            EXPECT_EQ(msg->m_nMsgType, 0x34330115u);
        }
        CQDGrantConfigRspMsg response;
        EXPECT_EQ(DecodeBlock(response, 0x33340116, c.body, 200), c.response) << c.body;
        EXPECT_EQ(response.IsDamaged(), c.damaged) << c.body;
    }
}

TEST_F(GrantMsg, GrantAnswerCarriesItsStatusAndReadsItsParties) {
    auto answer = Between<CQDGrantConfigRspMsg>(0x33340116);
    // The status is what goes into the body as ret-code, and 200 brings the description OK with
    // it.
    answer.m_nStatus = 200;
    EXPECT_EQ(EncodeBlock(answer).Body(),
              Body("<method>System</method><action>qdh to qdo grant config response</action><cseq>7</cseq>" + kParties,
                   "<content><ret-code>200</ret-code><ret-description>OK</ret-description></content>"));

    CQDGrantConfigRspMsg received;
    // Two statuses compete here: 404 inside the body and 603 passed beside it. The one in the body
    // must not win.
    ASSERT_EQ(DecodeBlock(received, 0x33340116, Body(kParties, "<content><ret-code>404</ret-code></content>"), 603), 0);
    EXPECT_STREQ(received.m_from.deviceId, "A1");
    EXPECT_STREQ(received.m_to.deviceId, "B2");
    EXPECT_EQ(received.m_nStatus, 603); // the packet header's
}

// ---- Device configuration --------------------------------------------------------------

TEST_F(GrantMsg, ConfigurationQueryAlwaysCarriesItsType) {
    auto query = Between<CQDGetDevCfgReqMsg>(0x33340121);
    // A type of 0 is written out, unlike the zero numbers that a grant omits.
    EXPECT_EQ(EncodeBlock(query).Body(),
              Body("<method>System</method><action>qdh to qdo unknown</action><cseq>7</cseq>" + kParties,
                   "<content><type>0</type></content>"));

    CQDGetDevCfgReqMsg received;
    ASSERT_EQ(DecodeBlock(received, 0x33340121, Body(kParties, "<content><type>1</type></content>")), 0);
    EXPECT_EQ(received.m_content.type, 1u);
    EXPECT_STREQ(received.m_to.deviceId, "B2");
    // The same object is decoded again, this time without a type element, so the 1 from the
    // previous decode has to fall back to 0.
    ASSERT_EQ(DecodeBlock(received, 0x33340121, Body("", "<content/>")), 0);
    EXPECT_EQ(received.m_content.type, 0u);
}

QD_DevConfig FullConfig() {
    // hardwareBuildDate and deviceId keep their zeroed values: the expected text shows a
    // build-date of 0 written all the same, but no device-id element. The software version is the
    // largest unsigned 32-bit number, which would show up as -1 if it were formatted as signed.
    QD_DevConfig info{};
    info.type = 3;
    std::strcpy(info.typeExt, "ext");
    info.softwareVersion = 4294967295u;
    info.softwareBuildDate = 20240131;
    info.hardwareVersion = 2;
    std::strcpy(info.model, "M1");
    std::strcpy(info.serialNo, "SN9");
    std::memset(info.extraData, 'e', sizeof info.extraData); // no NUL: 255 travel
    return info;
}

TEST_F(GrantMsg, ConfigurationAnswerCarriesInfoWithTypeOneOnly) {
    const std::string kHeader = "<method>System</method><action>qdo to qdh unknown</action><cseq>7</cseq>" + kParties;
    const std::string kInfo =
        "<info><type>3</type><type-ext>ext</type-ext><software><version>4294967295</version>"
        "<build-date>20240131</build-date></software><hardware><version>2</version><build-date>0</build-date>"
        "</hardware><model>M1</model><serial-no>SN9</serial-no><extra-data1>" +
        std::string(255, 'e') + "</extra-data1></info>";
    // Info travels only if the type is 1 and an info is present. In the last case a full info is
    // set beside type 2: it is left out, and encoding still returns 0.
    struct Case {
        uint32_t type;
        bool withInfo;
        std::string content;
    } cases[] = {
        {1, true, "<content><type>1</type>" + kInfo + "</content>"},
        {1, false, "<content><type>1</type></content>"},
        {2, true, "<content><type>2</type></content>"},
    };
    for (const Case& c : cases) {
        auto answer = Between<CQDGetDevCfgRspMsg>(0x34330122);
        answer.m_content.type = c.type;
        if (c.withInfo) answer.m_content.info = FullConfig();
        Encoded encoded = EncodeBlock(answer);
        ASSERT_EQ(encoded.result, 0);
        EXPECT_EQ(encoded.Body(), Body(kHeader, c.content)) << c.type;

        CQDGetDevCfgRspMsg received;
        ASSERT_EQ(DecodeBlock(received, 0x34330122, encoded.Body()), 0);
        EXPECT_EQ(received.m_content.type, c.type);
        // This has to end the test on a mismatch, because info is dereferenced below. Cases that
        // rightly have no info leave the loop body at the continue.
        ASSERT_EQ(received.m_content.info.has_value(), c.type == 1 && c.withInfo);
        if (!received.m_content.info) continue;
        const QD_DevConfig& info = *received.m_content.info;
        EXPECT_EQ(info.type, 3);
        EXPECT_STREQ(info.typeExt, "ext");
        EXPECT_EQ(info.softwareVersion, 4294967295u); // read back as written
        EXPECT_EQ(info.softwareBuildDate, 20240131u);
        EXPECT_EQ(info.hardwareVersion, 2u);
        // The comparison with a std::string reads the array up to its terminator, so it also shows
        // that the decoder ended the 255 characters with one.
        EXPECT_EQ(info.extraData, std::string(255, 'e'));
        EXPECT_STREQ(received.m_from.deviceId, "A1");
    }
}

TEST_F(GrantMsg, ConfigurationAnswerReadsWhatItsInfoHolds) {
    CQDGetDevCfgRspMsg received;
    // The first info is a sibling of content and must be ignored, so the type is -4 and not 9. The
    // build-date of -1 wraps to 4294967295 in its unsigned field, absent elements leave 0, and the
    // device-id of 25 digits is cut to 19.
    ASSERT_EQ(DecodeBlock(received, 0x34330122,
                          Body("",
                               "<info><type>9</type></info><content><type>1</type><info><type>-4</type>"
                               "<software><build-date>-1</build-date></software><model>M</model>"
                               "<device-id>0123456789012345678901234</device-id></info></content>")),
              0);
    ASSERT_TRUE(received.m_content.info.has_value());
    const QD_DevConfig& info = *received.m_content.info;
    EXPECT_EQ(info.type, -4);
    EXPECT_EQ(info.softwareVersion, 0u);
    EXPECT_EQ(info.softwareBuildDate, 4294967295u);
    EXPECT_EQ(info.hardwareVersion, 0u);
    EXPECT_EQ(info.hardwareBuildDate, 0u);
    EXPECT_STREQ(info.model, "M");
    EXPECT_STREQ(info.deviceId, "0123456789012345678");

    // An info that comes with another type is not read.
    ASSERT_EQ(
        DecodeBlock(received, 0x34330122, Body("", "<content><type>2</type><info><type>1</type></info></content>")), 0);
    // The object still held the info of the decode above, so this also checks that an old info is
    // removed.
    EXPECT_FALSE(received.m_content.info.has_value());
}

TEST_F(GrantMsg, VersionsTravelUnsignedAndTheHardwareBuildDateSigned) {
    auto answer = Between<CQDGetDevCfgRspMsg>(0x34330122);
    answer.m_content.type = 1;
    QD_DevConfig info{};
    // Numbers above 2147483647 reveal how each field is formatted. Both versions keep the digits
    // 3000000000, while 4294967295 is written unchanged as the software date but as -1 as the
    // hardware date. Each of these texts reads back as the number that was set.
    info.softwareVersion = 3000000000u;
    info.softwareBuildDate = 4294967295u;
    info.hardwareVersion = 3000000000u;
    info.hardwareBuildDate = 4294967295u;
    answer.m_content.info = info;
    Encoded encoded = EncodeBlock(answer);
    ASSERT_EQ(encoded.result, 0);
    EXPECT_EQ(encoded.Body(),
              Body("<method>System</method><action>qdo to qdh unknown</action><cseq>7</cseq>" + kParties,
                   "<content><type>1</type><info><type>0</type><software><version>3000000000</version>"
                   "<build-date>4294967295</build-date></software><hardware><version>3000000000</version>"
                   "<build-date>-1</build-date></hardware></info></content>"));

    CQDGetDevCfgRspMsg received;
    ASSERT_EQ(DecodeBlock(received, 0x34330122, encoded.Body()), 0);
    ASSERT_TRUE(received.m_content.info.has_value());
    EXPECT_EQ(received.m_content.info->softwareVersion, 3000000000u);
    EXPECT_EQ(received.m_content.info->softwareBuildDate, 4294967295u);
    EXPECT_EQ(received.m_content.info->hardwareVersion, 3000000000u);
    EXPECT_EQ(received.m_content.info->hardwareBuildDate, 4294967295u);

    // The hardware date is parsed as a signed number, so 3000000000 is out of range and stops at
    // 2147483647. The decode itself still succeeds.
    ASSERT_EQ(DecodeBlock(received, 0x34330122,
                          Body("",
                               "<content><type>1</type><info><hardware><build-date>3000000000</build-date>"
                               "</hardware></info></content>")),
              0);
    ASSERT_TRUE(received.m_content.info.has_value());
    EXPECT_EQ(received.m_content.info->hardwareBuildDate, 2147483647u);
}

TEST_F(GrantMsg, FlatFormIsNotSupported) {
    auto grant = Between<CQDGrantConfigReqMsg>(0x34330115);
    auto response = Between<CQDGrantConfigRspMsg>(0x33340116);
    auto query = Between<CQDGetDevCfgReqMsg>(0x33340121);
    auto answer = Between<CQDGetDevCfgRspMsg>(0x34330122);
    for (CQDMsg* msg : std::initializer_list<CQDMsg*>{&grant, &response, &query, &answer}) {
        // The 0xAB fill makes a stray write visible: a refused encode must leave all 256 bytes as
        // they were.
        std::vector<uint8_t> buffer(256, 0xAB);
        EXPECT_EQ(msg->EncodeToBuffer(buffer.data(), 256), -1);
        EXPECT_EQ(buffer, std::vector<uint8_t>(256, 0xAB));
        msg->m_nCSeq = 3;
        EXPECT_EQ(DecodeFlat(*msg, 0x34330115, "<qd_msg><header/><content/></qd_msg>"), -1);
        EXPECT_EQ(msg->m_nCSeq, 3u); // not even the packet header is read
    }
}

} // namespace
} // namespace qds::msg::test
