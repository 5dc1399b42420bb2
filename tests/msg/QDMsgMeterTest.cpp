/*
 * Checks the XML of meter readings, camera grants and their responses, both written and read.
 * Outgoing prepares a message with sequence number 7, EncodeBlock turns it into text, and the
 * result is compared with what Body builds around the same 7. The decoding tests feed XML to
 * DecodeBlock and look at the fields and the return code, which is -1 for a reading or grant
 * without content and for a response without a header.
 */
#include "msg/QDMsgMeter.h"

#include "msg/MsgTestSupport.h"

namespace qds::msg::test {
namespace {

using MeterAndCamera = MsgTest;

// Method and sequence number are fixed, so as expected output this fits only messages made by
// Outgoing. Decoding tests pass x as the action, which the decoder has to accept.
std::string Body(const std::string& action, const std::string& content) {
    return std::string(kDecl) + "<qd_msg><header><method>Control</method><action>" + action +
           "</action><cseq>7</cseq></header>" + content + "</qd_msg>";
}

template <class M>
M Outgoing(uint32_t code) {
    M msg;
    msg.m_nMsgType = code;
    msg.m_nCSeq = 7;
    return msg;
}

// A camera without data still writes its three numbers, while its empty text fields produce no
// elements.
const std::string kEmptyCamera = "<info><type>0</type><port>0</port><no>0</no></info>";

TEST_F(MeterAndCamera, AReadingWritesTypeAndTimeAlways) {
    auto empty = Outgoing<CMgsAmrDataReportReqMsg>(0x1F3403A1);
    EXPECT_EQ(EncodeBlock(empty).Body(),
              Body("qdms to qdo unknown", "<content><type>0</type><time>0</time></content>"));

    auto reading = Outgoing<CMgsAmrDataReportReqMsg>(0x1F3403A1);
    reading.m_content.type = 2;
    // Time is signed and travels as -1. The value element, absent from the empty reading above,
    // appears once there is text and ends after 63 characters.
    reading.m_content.time = -1;
    std::memset(reading.m_content.value, 'v', sizeof reading.m_content.value); // no terminator
    EXPECT_EQ(EncodeBlock(reading).Body(),
              Body("qdms to qdo unknown",
                   "<content><type>2</type><time>-1</time><value>" + std::string(63, 'v') + "</value></content>"));
}

TEST_F(MeterAndCamera, AReadingIsReadBack) {
    CMgsAmrDataReportReqMsg msg;
    // The elements come in the reverse of the order in which they are written, so they must be
    // found by name. The 70 characters are cut to 63.
    ASSERT_EQ(DecodeBlock(msg, 0x1F3403A1,
                          Body("x", "<content><value>" + std::string(70, 'v') +
                                        "</value><time>1700000000</time><type>3</type></content>")),
              0);
    EXPECT_EQ(msg.m_content.type, 3);
    EXPECT_EQ(msg.m_content.time, 1700000000);
    EXPECT_EQ(std::string(msg.m_content.value), std::string(63, 'v'));

    CMgsAmrDataReportReqMsg noContent;
    EXPECT_EQ(DecodeBlock(noContent, 0x1F3403A1, Body("x", "")), -1);
}

TEST_F(MeterAndCamera, AGrantWritesAtMostEightCameras) {
    // The count decides how many cameras are written, not what the slots hold: with 2, the
    // untouched second slot goes out as zeros. A count of 0 or -1 gives an empty content, and 9 is
    // held to eight.
    struct Case {
        int32_t count;
        std::string content;
    } cases[] = {
        {0, "<content/>"},
        {-1, "<content/>"},
        {2,
         "<content><info><type>1</type><ip>10.0.0.2</ip><port>554</port><user>admin</user>"
         "<rtspUrl>rtsp://10.0.0.2/s?a&amp;b</rtspUrl><no>0</no></info>" +
             kEmptyCamera + "</content>"},
        {9, "<content>" + kEmptyCamera + kEmptyCamera + kEmptyCamera + kEmptyCamera + kEmptyCamera + kEmptyCamera +
                kEmptyCamera + kEmptyCamera + "</content>"},
    };
    for (const Case& c : cases) {
        auto msg = Outgoing<CMgsIpcGrantReqMsg>(0x1F3403B1);
        msg.m_content.count = c.count;
        QD_MgsIpcGrantInfo& first = msg.m_content.info[0];
        if (c.count == 2) {
            first.type = 1;
            std::strcpy(first.ip, "10.0.0.2");
            first.port = 554;
            std::strcpy(first.user, "admin");
            // The bare ampersand has to be escaped in the XML, as the expected text shows.
            std::strcpy(first.rtspUrl, "rtsp://10.0.0.2/s?a&b");
        }
        Encoded encoded = EncodeBlock(msg);
        EXPECT_EQ(encoded.result, 0) << c.count;
        EXPECT_EQ(encoded.Body(), Body("qdms to qdo unknown", c.content)) << c.count;
    }
}

TEST_F(MeterAndCamera, AGrantReadsEveryElementFromTheFirstCameraOn) {
    CMgsIpcGrantReqMsg msg;
    // Only an info element starts the list, so the cam in front of it is skipped. After that a cam
    // counts as a camera too, which puts user u in slot 1 and makes the count 2.
    ASSERT_EQ(DecodeBlock(msg, 0x1F3403B1,
                          Body("x",
                               "<content><cam><user>before</user></cam>"
                               "<info><type>2</type><ip>0123456789012345678901234567890123456789</ip>"
                               "<port>70000</port><password>p&amp;w</password><rtspUrl>" +
                                   std::string(300, 'r') +
                                   "</rtspUrl><no>3</no></info><cam><user>u</user><no>-1</no></cam></content>")),
              0);
    ASSERT_EQ(msg.m_content.count, 2);
    const QD_MgsIpcGrantInfo& first = msg.m_content.info[0];
    EXPECT_EQ(first.type, 2);
    EXPECT_STREQ(first.ip, "0123456789012345678901234567890"); // 31 characters
    // The port wraps at 16 bits, giving 4464.
    EXPECT_EQ(first.port, 70000 - 65536);
    EXPECT_STREQ(first.user, "");
    EXPECT_STREQ(first.password, "p&w");
    EXPECT_EQ(std::string(first.rtspUrl), std::string(255, 'r'));
    EXPECT_EQ(first.no, 3);
    EXPECT_STREQ(msg.m_content.info[1].user, "u");
    EXPECT_EQ(msg.m_content.info[1].no, -1);
}

TEST_F(MeterAndCamera, AGrantKeepsEightCamerasOrNone) {
    std::string content = "<content>";
    // The cameras are numbered from 0, so finding 7 in the last slot proves that the first eight
    // were kept in order.
    for (int i = 0; i < 10; ++i)
        content += "<info><no>" + std::to_string(i) + "</no></info>";
    CMgsIpcGrantReqMsg many;
    ASSERT_EQ(DecodeBlock(many, 0x1F3403B1, Body("x", content + "</content>")), 0);
    EXPECT_EQ(many.m_content.count, 8);
    EXPECT_EQ(many.m_content.info[7].no, 7);

    CMgsIpcGrantReqMsg none;
    // A cam with no info before it starts nothing, so this decodes as a grant of zero cameras.
    // Only a missing content element makes the decode fail.
    ASSERT_EQ(DecodeBlock(none, 0x1F3403B1, Body("x", "<content><cam><no>1</no></cam></content>")), 0);
    EXPECT_EQ(none.m_content.count, 0);
    EXPECT_EQ(none.m_content.info[0].no, 0);

    CMgsIpcGrantReqMsg noContent;
    EXPECT_EQ(DecodeBlock(noContent, 0x1F3403B1, Body("x", "")), -1);
}

TEST_F(MeterAndCamera, ResponsesCarryTheirHeaderAlone) {
    auto grant = Outgoing<CMgsIpcGrantRspMsg>(0x341F03B2);
    // The status leaves no trace in the body, unlike in a grant configuration response, which
    // writes a ret-code.
    grant.m_nStatus = 200;
    EXPECT_EQ(EncodeBlock(grant).Body(), Body("qdo to qdms unknown", ""));
    auto reading = Outgoing<CMgsAmrDataReportRspMsg>(0x341F03A2);
    EXPECT_EQ(EncodeBlock(reading).Body(), Body("qdo to qdms unknown", ""));

    // A content element is optional and makes no difference to the result; the status is the 603
    // passed beside the body.
    for (const char* body : {"<qd_msg><header/></qd_msg>", "<qd_msg><header/><content><x/></content></qd_msg>"}) {
        CMgsAmrDataReportRspMsg received;
        EXPECT_EQ(DecodeBlock(received, 0x341F03A2, body, 603), 0) << body;
        EXPECT_EQ(received.m_nStatus, 603);
    }
    CMgsIpcGrantRspMsg headless;
    // The header is required even though content is not, and passing a status of 200 does not make
    // up for it.
    EXPECT_EQ(DecodeBlock(headless, 0x341F03B2, "<qd_msg><content/></qd_msg>", 200), -1);
}

} // namespace
} // namespace qds::msg::test
