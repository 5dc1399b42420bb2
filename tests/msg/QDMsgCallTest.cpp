/*
 * Checks the messages of a call between a QDO and a QDH: the invitation, the ringing answer, those
 * that carry just the two parties, and the cancel request. SetParties puts the code, the parties
 * and the sequence number into a message, and Body builds the text expected for them. Method and
 * action follow from the code, so SetParties has to run before a message is encoded. The cancel
 * request breaks the pattern of the others: it sends its flat text inside a block and is read from
 * the first block alone.
 */
#include "msg/QDMsgCall.h"

#include "msg/MsgTestSupport.h"

namespace qds::msg::test {
namespace {

using CallMsg = MsgTest;

// A QDO (role 52) calling a QDH.
void SetParties(CQDCallMsgBase& msg, uint32_t code) {
    msg.m_nMsgType = code;
    msg.m_nCSeq = 7;
    // Only the caller gets an end type, which is why Body has an end-type element (0x34 is 52) for
    // the sender and none for the receiver.
    msg.m_from.endType = 0x34;
    std::strcpy(msg.m_from.deviceId, "O1");
    std::strcpy(msg.m_to.deviceId, "H1");
}

// The header argument supplies method and action; what follows them is the same in each test.
// Without a content argument the text states that the parties are all that travels.
std::string Body(const std::string& header, const std::string& content = "") {
    return std::string(kDecl) + "<qd_msg><header>" + header +
           "<cseq>7</cseq><from><device-id>O1</device-id><end-type>52</end-type></from>"
           "<to><device-id>H1</device-id></to></header>" +
           content + "</qd_msg>";
}

TEST_F(CallMsg, InvitationAndRingingBodiesInBothForms) {
    CQDCallReqMsg invite, accepted;
    SetParties(invite, 0x34330801);
    // The values are encoding, bitrate, transport protocol, address and port. The written order is
    // different, with the protocol first and the bitrate last.
    invite.m_content.audioSend = {8, 64, 1, "10.0.0.5", 7000};
    invite.m_content.videoReceive.encoding = 96;
    invite.m_content.videoReceive.port = 7002;
    invite.m_content.videoSend.mediaFormat = 2;
    invite.m_content.videoSend.frameRate = 25;
    std::strcpy(invite.m_content.videoSend.ipAddress, "10.0.0.5");
    // The same class serves as the accepting answer. The code 0x33340802 alone turns its action
    // into an Invite response from the QDH.
    SetParties(accepted, 0x33340802);
    accepted.m_nStatus = 200;
    CQDCallRspRingMsg ringing, emptyRinging;
    SetParties(ringing, 0x33340802);
    // Neither this status nor the 200 above shows up in the written body.
    ringing.m_nStatus = 180;
    // The second limit is 0 and therefore left out of msg-info.
    ringing.m_content.limits = {30, 0, 120, 1};
    ringing.m_content.audioSend.port = 7000;
    SetParties(emptyRinging, 0x33340802);
    // The audio-receive stream was not filled and gets no element at all, unlike msg-info, which a
    // ringing answer writes even when it is empty.
    const std::string media =
        "<audio-send><media-trans-protocol>1</media-trans-protocol><encoding>8</encoding>"
        "<ip-address>10.0.0.5</ip-address><port>7000</port><bitrate>64</bitrate></audio-send>"
        "<video-receive><encoding>96</encoding><port>7002</port></video-receive>"
        "<video-send><ip-address>10.0.0.5</ip-address><frame-rate>25</frame-rate>"
        "<media-format>2</media-format></video-send>";
    const std::string limits =
        "<msg-info><max-ring-time>30</max-ring-time><max-talk-time>120</max-talk-time>"
        "<media-save-flag>1</media-save-flag></msg-info><audio-send><port>7000</port></audio-send>";
    struct Case {
        CQDMsg* msg;
        std::string block, flat;
    } cases[] = {
        {&invite,
         Body("<method>Call</method><action>qdo to qdh Invite request</action>", "<content>" + media + "</content>"),
         Body("<method>INVITE</method><action>QDO_TO_QDH_INVITE_REQ</action>", "<content>" + media + "</content>")},
        {&accepted, Body("<method>Call</method><action>qdh to qdo Invite response</action>", "<content/>"),
         Body("<method>INVITE</method><action>QDH_TO_QDO_INVITE_RSP</action>", "<content />")},
        {&ringing,
         Body("<method>Call</method><action>qdh to qdo Invite response</action>", "<content>" + limits + "</content>"),
         Body("<method>INVITE</method><action>QDH_TO_QDO_INVITE_RSP</action>", "<content>" + limits + "</content>")},
        {&emptyRinging,
         Body("<method>Call</method><action>qdh to qdo Invite response</action>", "<content><msg-info/></content>"),
         Body("<method>INVITE</method><action>QDH_TO_QDO_INVITE_RSP</action>", "<content><msg-info /></content>")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.block);
        EXPECT_EQ(EncodeBlock(*c.msg).Body(), c.block);
        std::vector<uint8_t> flat = EncodeFlat(*c.msg);
        ASSERT_EQ(lastFlat, static_cast<int32_t>(32 + c.flat.size()));
        EXPECT_EQ(std::string(flat.begin() + 32, flat.end()), c.flat);
    }
}

TEST_F(CallMsg, ReceivedInvitationAndRinging) {
    CQDCallReqMsg invite;
    // The streams come in another order than the written one and are found by name. The status 801
    // is passed for the packet header, as the body has none.
    ASSERT_EQ(DecodeBlock(invite, 0x33340802,
                          "<qd_msg><header><from><device-id>O1</device-id></from></header><content>"
                          "<video-send><port>7004</port></video-send><audio-receive><ip-address>10.0.0.6</ip-address>"
                          "</audio-receive></content></qd_msg>",
                          801),
              0);
    EXPECT_EQ(invite.m_nStatus, 801);
    EXPECT_STREQ(invite.m_from.deviceId, "O1");
    EXPECT_EQ(invite.m_content.videoSend.port, 7004);
    EXPECT_STREQ(invite.m_content.audioReceive.ipAddress, "10.0.0.6");
    EXPECT_EQ(invite.m_content.audioSend.port, 0);
    // A root element on its own is enough for an invitation, while a different root fails even if
    // it has a content element.
    EXPECT_EQ(DecodeFlat(invite, 0x34330801, "<qd_msg/>"), 0);
    EXPECT_EQ(DecodeFlat(invite, 0x34330801, "<call><content/></call>"), -1);

    CQDCallRspRingMsg ringing;
    ASSERT_EQ(DecodeFlat(ringing, 0x33340802,
                         "<qd_msg><content><audio-send><port>7000</port></audio-send><msg-info>"
                         "<max-talk-time>3000000000</max-talk-time><max-ring-time>30</max-ring-time></msg-info>"
                         "</content></qd_msg>",
                         180),
              0);
    // msg-info stands behind the stream here and its two times are swapped against the written
    // order, yet both are found.
    EXPECT_EQ(ringing.m_content.limits.maxRingTime, 30u);
    EXPECT_EQ(ringing.m_content.limits.maxTalkTime, 2147483647u); // a signed number: at most the largest
    EXPECT_EQ(ringing.m_content.limits.maxLeaveTime, 0u);
    EXPECT_EQ(ringing.m_content.audioSend.port, 7000);
}

TEST_F(CallMsg, PartiesOnlyMessagesAndTheirFlatMethods) {
    CQDCallAckMsg ack, cancelRsp, bye, byeRsp, keepAlive, keepAliveRsp;
    CQDCallPreviewReqMsg preview;
    preview.m_media.port = 7002; // never travels
    CQDCallLeaveMsgReqMsg leave;
    leave.m_media.port = 7000;
    // The two keep-alive messages have no action name. The block form writes unknown in its place
    // and goes out, while the flat form refuses the message.
    struct Case {
        CQDCallMsgBase* msg;
        uint32_t code;
        const char* action;
        std::string flat; // empty: no flat form
    } cases[] = {
        {&ack, 0x34330803, "qdo to qdh ack", "<method>ACK</method><action>QDO_TO_QDH_ACK</action>"},
        {&cancelRsp, 0x33340809, "qdh to qdo Cancel response",
         "<method>CANCEL</method><action>QDH_TO_QDO_CANCEL_RSP</action>"},
        {&bye, 0x3433080A, "qdo to qdh Bye request", "<method>BYE</method><action>QDO_TO_QDH_BYE_REQ</action>"},
        {&byeRsp, 0x3334080B, "qdh to qdo Bye response", "<method>BYE</method><action>QDH_TO_QDO_BYE_RSP</action>"},
        {&keepAlive, 0x3433080C, "qdo to qdh unknown", ""},
        {&keepAliveRsp, 0x3334080D, "qdh to qdo unknown", ""},
        {&preview, 0x33340804, "qdh to qdo preview request",
         "<method>PREVIEW</method><action>QDH_TO_QDO_PREVIEW_REQ</action>"},
        {&leave, 0x34330806, "qdo to qdh leave word request",
         "<method>LEAVE_MSG</method><action>QDO_TO_QDH_LEAVE_MSG_REQ</action>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        SetParties(*c.msg, c.code);
        EXPECT_EQ(EncodeBlock(*c.msg).Body(),
                  Body(std::string("<method>Call</method><action>") + c.action + "</action>"));
        // The fill value 0xAB reveals a write by a refused encoding. For this the test calls
        // EncodeToBuffer itself and keeps the buffer in view.
        std::vector<uint8_t> buffer(512, 0xAB);
        const int32_t n = c.msg->EncodeToBuffer(buffer.data(), static_cast<uint32_t>(buffer.size()));
        if (c.flat.empty()) {
            EXPECT_EQ(n, -1);
            EXPECT_EQ(buffer[0], 0xAB); // refused before anything is written
        } else {
            // Body is called without content, so the ports set above in preview and leave would
            // break the comparison if they were sent.
            const std::string expected = Body(c.flat);
            ASSERT_EQ(n, static_cast<int32_t>(32 + expected.size()));
            EXPECT_EQ(std::string(buffer.begin() + 32, buffer.begin() + n), expected);
        }
    }

    // Neither form fills the stream; a flat acknowledgement's del-leave-msg
    // is not read.
    const std::string body =
        "<qd_msg><header><to><device-id>H1</device-id></to></header><content>"
        "<video-send><port>7002</port></video-send><del-leave-msg>1</del-leave-msg>"
        "</content></qd_msg>";
    CQDCallPreviewReqMsg received;
    ASSERT_EQ(DecodeBlock(received, 0x33340804, body), 0);
    EXPECT_STREQ(received.m_to.deviceId, "H1");
    EXPECT_EQ(received.m_media.port, 0);
    ASSERT_EQ(DecodeFlat(ack, 0x34330803, body), 0);
    EXPECT_STREQ(ack.m_to.deviceId, "H1");
    EXPECT_EQ(DecodeBlock(ack, 0x34330803, "<ack/>"), -1);
}

TEST_F(CallMsg, CancelRequestCarriesTheFlatBodyInOneBlock) {
    CQDCallCancelReqMsg cancel;
    SetParties(cancel, 0x34330808);
    // The block carries the method CANCEL and the upper-case action, where the blocks of the other
    // call messages say Call. The number is written even when it is 0, unlike the zero fields of
    // the streams.
    const std::string expected = Body("<method>CANCEL</method><action>QDO_TO_QDH_CANCEL_REQ</action>",
                                      "<content><del-leave-msg>0</del-leave-msg></content>");
    Encoded block = EncodeBlock(cancel);
    ASSERT_EQ(block.result, 0);
    ASSERT_EQ(block.blocks.size(), 1u);
    EXPECT_EQ(block.Body(), expected);
    // The body length in bytes 4 to 7 is 0x0115, that is 277, high byte first.
    const std::vector<uint8_t> header = {0xEE, 0, 0, 0x28, 0, 0, 0x01, 0x15, 0x34, 0x33, 8, 8, 0, 0, 0, 0,
                                         0,    0, 0, 0,    0, 0, 0,    7,    0,    0,    0, 0, 0, 0, 0, 0};
    EXPECT_EQ(block.Header(), header);
    std::vector<uint8_t> flat = EncodeFlat(cancel);
    EXPECT_EQ(std::string(flat.begin() + 32, flat.end()), expected);

    // Read as signed, 2147483648 is below 0: not written.
    cancel.m_nDelLeaveMsg = 2147483648u;
    EXPECT_EQ(EncodeBlock(cancel).Body(), Body("<method>CANCEL</method><action>QDO_TO_QDH_CANCEL_REQ</action>"));
    // The largest number that is still written.
    cancel.m_nDelLeaveMsg = 2147483647u;
    EXPECT_NE(EncodeBlock(cancel).Body().find("<content><del-leave-msg>2147483647</del-leave-msg></content>"),
              std::string::npos);
}

TEST_F(CallMsg, CancelRequestIsReadFromItsFirstBlockOnly) {
    const std::string body =
        "<qd_msg><header><from><device-id>O1</device-id></from></header>"
        "<content><del-leave-msg>3</del-leave-msg></content></qd_msg>";
    CQDCallCancelReqMsg cancel;
    ASSERT_EQ(DecodeBlock(cancel, 0x34330808, body), 0);
    EXPECT_EQ(cancel.m_nDelLeaveMsg, 3u);
    EXPECT_STREQ(cancel.m_from.deviceId, "O1");

    // A relayed request without the value, or with an empty element, carries
    // 0 on.
    for (const char* missing : {"<qd_msg><header/></qd_msg>", "<qd_msg><content><del-leave-msg/></content></qd_msg>"}) {
        CQDCallCancelReqMsg relayed;
        ASSERT_EQ(DecodeBlock(relayed, 0x34330808, missing), 0);
        EXPECT_NE(EncodeBlock(relayed).Body().find("<content><del-leave-msg>0</del-leave-msg></content>"),
                  std::string::npos);
    }

    // What an earlier, longer datagram left in the pooled block is not read.
    QDDataBlock* reused = m_pool.GetBlock();
    qds::BlockChain chain(m_pool, reused);
    // Lays out a block by hand: a cleared header of 32 bytes with the code 0x34330808 in bytes 8
    // to 11, then the body with a leftover behind it.
    std::memset(reused->m_data, 0, 32);
    reused->m_data[8] = 0x34;
    reused->m_data[9] = 0x33;
    reused->m_data[10] = 8;
    reused->m_data[11] = 8;
    // The extra closing tag would make the text malformed if it were read along with the body.
    const std::string stale = body + "</stale>";
    std::memcpy(reused->m_data + 32, stale.data(), stale.size());
    // Counts header and body but not the leftover, so decoding has to end at this length and not
    // at the end of the text in memory.
    reused->m_nLength = static_cast<uint32_t>(32 + body.size());
    CQDCallCancelReqMsg fromReused;
    EXPECT_EQ(fromReused.DecodeFromBlock(reused), 0);
    EXPECT_EQ(fromReused.m_nDelLeaveMsg, 3u);

    // A body split over two blocks ends with the first: here it is cut.
    const std::string opened = "<qd_msg><content><del-leave-msg>3</del-leave-msg></content>";
    // The opening part is 59 characters long. The spaces bring it to 1368, the body bytes of one
    // block, so the closing root tag falls into the second block.
    const std::string split = opened + std::string(1368 - 59, ' ') + "</qd_msg>";
    CQDCallCancelReqMsg cut;
    EXPECT_EQ(DecodeBlock(cut, 0x34330808, split), -1);
    EXPECT_TRUE(cut.IsDamaged());
    // The 3 stood complete in the first block, but a failed decode does not hand it out.
    EXPECT_EQ(cut.m_nDelLeaveMsg, 0u);
    CQDCallAckMsg joined; // the other call messages join the blocks
    // Joined, the same two blocks form a well-formed body.
    EXPECT_EQ(DecodeBlock(joined, 0x34330809, split), 0);

    // A null block is reported as a failed decode.
    EXPECT_EQ(cut.DecodeFromBlock(nullptr), -1);
}

} // namespace
} // namespace qds::msg::test
