#include "msg/QDMsgUnlock.h"

#include "msg/MsgTestSupport.h"

namespace qds::msg::test {
namespace {

using UnlockMsg = MsgTest;

// A QDH (role 51) asking a QDO; both named by device id.
template <class Msg>
void SetParties(Msg& msg, uint32_t code) {
    msg.m_nMsgType = code;
    msg.m_nCSeq = 7;
    msg.m_from.endType = 0x33;
    std::strcpy(msg.m_from.deviceId, "H1");
    std::strcpy(msg.m_to.deviceId, "O1");
}

const std::string kParties =
    "<from><device-id>H1</device-id><end-type>51</end-type></from>"
    "<to><device-id>O1</device-id></to>";

std::string Body(const std::string& header, const std::string& content = "") {
    return std::string(kDecl) + "<qd_msg><header>" + header + "<cseq>7</cseq>" + kParties + "</header>" + content +
           "</qd_msg>";
}

TEST_F(UnlockMsg, UnlockAndEventResponsesInBothForms) {
    CQDUnlockReqMsg req, fromQds, fromQdc;
    CQDUnlockRspMsg rsp, refused, toQdc;
    CQDEventRspMsg eventRsp;
    SetParties(req, 0x33340301);
    SetParties(fromQds, 0x35340301);
    SetParties(rsp, 0x34330302);
    rsp.m_nStatus = 200;
    SetParties(refused, 0x34330302);
    refused.m_nStatus = 803; // a service code without text
    SetParties(fromQdc, 0x36340301);
    SetParties(toQdc, 0x34360302);
    toQdc.m_nStatus = 200;
    SetParties(eventRsp, 0x34330304);
    eventRsp.m_nStatus = 200;
    const std::string ok = "<content><ret-code>200</ret-code><ret-description>OK</ret-description></content>";
    struct Case {
        CQDMsg* msg;
        std::string block;
        std::string flat; // empty: no flat form
    } cases[] = {
        {&req, Body("<method>Control</method><action>qdh to qdo unlock request</action>"),
         Body("<method>UNLOCK</method><action>QDH_TO_QDO_UNLOCK_REQ</action>")},
        {&fromQds, Body("<method>Control</method><action>qds to qdo unlock request</action>"),
         Body("<method>UNLOCK</method>")},
        {&rsp, Body("<method>Control</method><action>qdo to qdh unlock response</action>", ok),
         Body("<method>UNLOCK</method><action>QDO_TO_QDH_UNLOCK_RSP</action>", ok)},
        {&refused,
         Body("<method>Control</method><action>qdo to qdh unlock response</action>",
              "<content><ret-code>803</ret-code></content>"),
         Body("<method>UNLOCK</method><action>QDO_TO_QDH_UNLOCK_RSP</action>",
              "<content><ret-code>803</ret-code></content>")},
        {&fromQdc, Body("<method>Control</method><action>qdc to qdo unlock request</action>"),
         Body("<method>UNLOCK</method><action>QDC_TO_QDO_UNLOCK_REQ</action>")},
        {&toQdc, Body("<method>Control</method><action>qdo to qdc unlock response</action>", ok),
         Body("<method>UNLOCK</method><action>QDO_TO_QDC_UNLOCK_RSP</action>", ok)},
        {&eventRsp, Body("<method>Control</method><action>qdo to qdh event response</action>", ok), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.block);
        EXPECT_EQ(EncodeBlock(*c.msg).Body(), c.block);
        std::vector<uint8_t> flat = EncodeFlat(*c.msg);
        if (c.flat.empty()) {
            EXPECT_EQ(lastFlat, -1);
        } else {
            ASSERT_EQ(lastFlat, static_cast<int32_t>(32 + c.flat.size()));
            EXPECT_EQ(std::string(flat.begin() + 32, flat.end()), c.flat);
        }
    }
}

TEST_F(UnlockMsg, ReceivedResponseGivesItsStatusAndPartiesOnly) {
    const std::string body =
        "<qd_msg><header><from><device-id>O1</device-id></from><to><host>10.0.0.2</host></to>"
        "</header><content><ret-code>404</ret-code></content></qd_msg>";
    CQDUnlockRspMsg rsp;
    ASSERT_EQ(DecodeBlock(rsp, 0x34330302, body, 200), 0);
    EXPECT_EQ(rsp.m_nStatus, 200);
    EXPECT_STREQ(rsp.m_from.deviceId, "O1");
    EXPECT_STREQ(rsp.m_to.host, "10.0.0.2");
    CQDUnlockRspMsg flat;
    ASSERT_EQ(DecodeFlat(flat, 0x34330302, body, 200), 0);
    EXPECT_STREQ(flat.m_from.deviceId, "O1");

    CQDEventRspMsg eventRsp;
    EXPECT_EQ(DecodeBlock(eventRsp, 0x34330304, body, 803), 0);
    EXPECT_EQ(eventRsp.m_nStatus, 803);
    EXPECT_EQ(DecodeFlat(eventRsp, 0x34330304, body), -1); // block form only

    // The unlock messages require the root "qd_msg".
    CQDUnlockReqMsg req;
    EXPECT_EQ(DecodeBlock(req, 0x33340301, "<msg><header><from><device-id>X</device-id></from></header></msg>"), -1);
    EXPECT_STREQ(req.m_from.deviceId, "");
    EXPECT_FALSE(req.IsDamaged());
}

TEST_F(UnlockMsg, EventNoticeWritesEveryChild) {
    CQDEventReqMsg empty;
    SetParties(empty, 0x33340303);
    EXPECT_EQ(EncodeBlock(empty).Body(),
              Body("<method>Control</method><action>qdh to qdo event request</action>",
                   "<content><msg-type>0</msg-type><msg-id>0</msg-id><msg-time>0</msg-time>"
                   "<msg-sender></msg-sender><msg-reciever></msg-reciever><msg-resv1>0</msg-resv1>"
                   "<msg-resv2></msg-resv2></content>"));

    CQDEventReqMsg msg;
    SetParties(msg, 0x33340303);
    msg.m_content.msgType = -1;
    msg.m_content.msgId = 2;
    msg.m_content.msgTime = 3;
    // A peer's text cannot carry markup on: "&" is always escaped.
    std::strcpy(msg.m_content.msgSender, "a&#x3C;b");
    // A host's field without its NUL: 19 characters travel.
    std::memset(msg.m_content.msgReceiver, 'r', sizeof msg.m_content.msgReceiver);
    msg.m_content.msgResv1 = 4;
    std::memcpy(msg.m_content.msgResv2, "ab\0c", 4);
    EXPECT_EQ(EncodeBlock(msg).Body(),
              Body("<method>Control</method><action>qdh to qdo event request</action>",
                   "<content><msg-type>-1</msg-type><msg-id>2</msg-id><msg-time>3</msg-time>"
                   "<msg-sender>a&amp;#x3C;b</msg-sender><msg-reciever>rrrrrrrrrrrrrrrrrrr</msg-reciever>"
                   "<msg-resv1>4</msg-resv1><msg-resv2>YWIAYw==</msg-resv2></content>"));

    // The blob is read no further than its field, whatever the count says.
    msg.m_content.msgResv1 = 1000;
    std::memset(msg.m_content.msgResv2, 0, sizeof msg.m_content.msgResv2);
    const std::string body = EncodeBlock(msg).Body();
    EXPECT_NE(body.find("<msg-resv1>1000</msg-resv1><msg-resv2>" + std::string(680, 'A') + "AAA=</msg-resv2>"),
              std::string::npos);
    EXPECT_EQ(EncodeFlat(msg).size(), 0u);
    EXPECT_EQ(lastFlat, -1);
}

TEST_F(UnlockMsg, ReceivedEventNotice) {
    const std::string head = "<header><from><device-id>H1</device-id></from></header>";
    struct Case {
        std::string body;
        int32_t result;
        bool damaged;
        int32_t msgType, msgId;
        uint32_t resv1;
        const char* sender;
    } cases[] = {
        // The count is what the blob carries; a missing number reads 0.
        {"<qd_msg>" + head +
             "<content><msg-type>5</msg-type><msg-sender>0123456789012345678901</msg-sender>"
             "<msg-resv1>100</msg-resv1><msg-resv2>YWJj</msg-resv2></content></qd_msg>",
         0, false, 5, 0, 3, "0123456789012345678"},
        // Any root name; no blob, no bytes.
        {"<note>" + head + "<content><msg-id>x9</msg-id><msg-resv1>5</msg-resv1></content></note>", 0, false, 0, 0, 0,
         ""},
        {"<qd_msg>" + head + "<content><msg-resv2>" + std::string(680, 'A') + "AAA=</msg-resv2></content></qd_msg>", 0,
         false, 0, 0, 512, ""},
        // One byte more than the field: a relay must not pass on cut data.
        {"<qd_msg>" + head + "<content><msg-resv2>" + std::string(684, 'A') + "</msg-resv2></content></qd_msg>", -1,
         true, 0, 0, 0, ""},
        {"<qd_msg>" + head + "</qd_msg>", -1, false, 0, 0, 0, ""},
        {"<qd_msg><content><msg-type>5</msg-type></content></qd_msg>", -1, false, 0, 0, 0, ""},
        {"<qd_msg>" + head + "<content><msg-type>5</msg-type></content>", -1, true, 0, 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body.substr(0, 120));
        CQDEventReqMsg msg;
        EXPECT_EQ(DecodeBlock(msg, 0x33340303, c.body), c.result);
        EXPECT_EQ(msg.IsDamaged(), c.damaged);
        EXPECT_EQ(msg.m_content.msgType, c.msgType);
        EXPECT_EQ(msg.m_content.msgId, c.msgId);
        EXPECT_EQ(msg.m_content.msgResv1, c.resv1);
        EXPECT_STREQ(msg.m_content.msgSender, c.sender);
        EXPECT_STREQ(msg.m_from.deviceId, c.result == 0 ? "H1" : "");
    }
    CQDEventReqMsg msg;
    ASSERT_EQ(
        DecodeBlock(msg, 0x33340303, "<qd_msg><header/><content><msg-resv2>YWIAYw==</msg-resv2></content></qd_msg>"),
        0);
    EXPECT_EQ(msg.m_content.msgResv1, 4u);
    EXPECT_EQ(std::memcmp(msg.m_content.msgResv2, "ab\0c", 4), 0);
    EXPECT_EQ(DecodeFlat(msg, 0x33340303, "<qd_msg><header/><content/></qd_msg>"), -1);
}

TEST_F(UnlockMsg, InformationNotices) {
    CQDInfoPublishReqMsg publish;
    SetParties(publish, 0x33340601);
    publish.m_content.msgType = 1;
    publish.m_content.msgTime = 2;
    publish.m_content.msgId = 3;
    std::strcpy(publish.m_content.msgSender, "s");
    publish.m_content.msgResv2 = 9;
    publish.m_content.title[0] = 'T';
    publish.m_content.titleLength = 1;
    std::memcpy(publish.m_content.content, "hi", 2);
    publish.m_content.contentLength = 2;
    // Category 6 has no texts of its own.
    const std::string numbers =
        "<msg-type>1</msg-type><msg-time>2</msg-time><msg-id>3</msg-id>"
        "<msg-sender>s</msg-sender><msg-reciever></msg-reciever>"
        "<msg-resv1>0</msg-resv1><msg-resv2>9</msg-resv2>";
    EXPECT_EQ(EncodeBlock(publish).Body(),
              Body("<method>Unknown</method><action>Unknown</action>",
                   "<content>" + numbers + "<msg-title>VA==</msg-title><msg-content>aGk=</msg-content></content>"));

    CQDInfoConfirmReqMsg confirm;
    SetParties(confirm, 0x33340603);
    std::memcpy(&confirm.m_content, &publish.m_content, sizeof confirm.m_content);
    EXPECT_EQ(EncodeBlock(confirm).Body(),
              Body("<method>Unknown</method><action>Unknown</action>", "<content>" + numbers + "</content>"));
    EXPECT_EQ(EncodeFlat(confirm).size(), 0u);

    // A title of exactly its field fills it; one byte more fails.
    const std::string title256 = std::string(340, 'A') + "AA==";
    CQDInfoPublishReqMsg full;
    ASSERT_EQ(DecodeBlock(full, 0x33340601,
                          "<info><header/><content><msg-time>7</msg-time><msg-title>" + title256 +
                              "</msg-title></content></info>"),
              0);
    EXPECT_EQ(full.m_content.msgTime, 7);
    EXPECT_EQ(full.m_content.titleLength, 256u);
    EXPECT_EQ(full.m_content.contentLength, 0u);
    CQDInfoPublishReqMsg over;
    EXPECT_EQ(
        DecodeBlock(over, 0x33340601,
                    "<info><header/><content><msg-title>" + std::string(344, 'A') + "</msg-title></content></info>"),
        -1);
    EXPECT_TRUE(over.IsDamaged());

    CQDInfoConfirmReqMsg read;
    ASSERT_EQ(DecodeBlock(read, 0x33340603,
                          "<qd_msg><header>" + kParties + "</header><content>" + numbers + "</content></qd_msg>"),
              0);
    EXPECT_EQ(read.m_content.msgId, 3);
    EXPECT_EQ(read.m_content.msgResv2, 9);
    EXPECT_STREQ(read.m_content.msgSender, "s");
    EXPECT_EQ(read.m_from.endType, 0x33);
    EXPECT_EQ(DecodeBlock(read, 0x33340603, "<qd_msg><header/></qd_msg>"), -1);
}

} // namespace
} // namespace qds::msg::test
