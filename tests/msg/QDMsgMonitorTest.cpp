#include "msg/QDMsgMonitor.h"

#include "msg/MsgTestSupport.h"

namespace qds::msg::test {
namespace {

using MonitorMsg = MsgTest;

// A QDC (role 54) watching a QDO.
void SetParties(CQDPartiesMsg& msg, uint32_t code) {
    msg.m_nMsgType = code;
    msg.m_nCSeq = 7;
    msg.m_from.endType = 0x36;
    std::strcpy(msg.m_from.deviceId, "C1");
    std::strcpy(msg.m_to.deviceId, "O1");
}

std::string Body(const std::string& header, const std::string& content = "") {
    return std::string(kDecl) + "<qd_msg><header>" + header +
           "<cseq>7</cseq><from><device-id>C1</device-id><end-type>54</end-type></from>"
           "<to><device-id>O1</device-id></to></header>" +
           content + "</qd_msg>";
}

TEST_F(MonitorMsg, BodiesInBothForms) {
    CQDMonitorStartReqMsg start, emptyStart;
    SetParties(start, 0x36340501);
    start.m_content = {1, 3, 512, 25, 2, "10.0.0.9", 6000};
    SetParties(emptyStart, 0x34360502);
    CQDMonitorStartShoutReqMsg shout, emptyShout;
    SetParties(shout, 0x36340505);
    shout.m_content = {8, 64, 1, "10.0.0.9", 6002};
    SetParties(emptyShout, 0x36340505);
    CQDMonitorStopReqMsg stop;
    SetParties(stop, 0x33340503);
    CQDMonitorStopShoutReqMsg stopShout, keepAlive;
    SetParties(stopShout, 0x36340507);
    SetParties(keepAlive, 0x36340509);
    struct Case {
        CQDMsg* msg;
        std::string block, flat;
    } cases[] = {
        // The monitor's own names and order for the video description.
        {&start,
         Body("<method>Monitor</method><action>qdc to qdo start monitor request</action>",
              "<content><media-detail><media-type>1</media-type><bitrate>512</bitrate>"
              "<transport-protocol>2</transport-protocol><ip-address>10.0.0.9</ip-address>"
              "<receive-port>6000</receive-port><format-type>3</format-type><frame-rate>25</frame-rate>"
              "</media-detail></content>"),
         Body("<method>MONITOR</method><action>QDC_TO_QDO_MONITOR_START_REQ</action>",
              "<content><media-detail><media-type>1</media-type><bitrate>512</bitrate>"
              "<transport-protocol>2</transport-protocol><ip-address>10.0.0.9</ip-address>"
              "<receive-port>6000</receive-port><format-type>3</format-type><frame-rate>25</frame-rate>"
              "</media-detail></content>")},
        {&emptyStart,
         Body("<method>Monitor</method><action>qdo to qdc start monitor response</action>",
              "<content><media-detail/></content>"),
         Body("<method>MONITOR</method><action>QDO_TO_QDC_MONITOR_START_RSP</action>",
              "<content><media-detail /></content>")},
        {&shout,
         Body("<method>Monitor</method><action>qdc to qdo start shout request</action>",
              "<content><audio-send><media-trans-protocol>1</media-trans-protocol><encoding>8</encoding>"
              "<ip-address>10.0.0.9</ip-address><port>6002</port><bitrate>64</bitrate></audio-send></content>"),
         Body("<method>MONITOR</method><action>QDC_TO_QDO_MONITOR_START_SHOUT_REQ</action>",
              "<content><audio-send><media-trans-protocol>1</media-trans-protocol><encoding>8</encoding>"
              "<ip-address>10.0.0.9</ip-address><port>6002</port><bitrate>64</bitrate></audio-send></content>")},
        {&emptyShout,
         Body("<method>Monitor</method><action>qdc to qdo start shout request</action>",
              "<content><audio-send/></content>"),
         Body("<method>MONITOR</method><action>QDC_TO_QDO_MONITOR_START_SHOUT_REQ</action>",
              "<content><audio-send /></content>")},
        // A QDH stopping a QDO's monitor: the flat table has the name.
        {&stop, Body("<method>Monitor</method><action>qdh to qdo stop monitor request</action>"),
         Body("<method>MONITOR</method><action>QDH_TO_QDO_MONITOR_STOP_REQ</action>")},
        {&stopShout, Body("<method>Monitor</method><action>qdc to qdo stop shout request</action>"),
         Body("<method>MONITOR</method><action>QDC_TO_QDO_MONITOR_STOP_SHOUT_REQ</action>")},
        // The keep-alive has no text of its own in either table.
        {&keepAlive, Body("<method>Monitor</method><action>qdc to qdo unknown</action>"),
         Body("<method>MONITOR</method>")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.block);
        EXPECT_EQ(EncodeBlock(*c.msg).Body(), c.block);
        std::vector<uint8_t> flat = EncodeFlat(*c.msg);
        ASSERT_EQ(lastFlat, static_cast<int32_t>(32 + c.flat.size()));
        EXPECT_EQ(std::string(flat.begin() + 32, flat.end()), c.flat);
    }
}

TEST_F(MonitorMsg, StartRequestIsReadByNameFromEitherForm) {
    // Any order, some children missing, numbers read as signed (beyond 31
    // bits the largest), the port kept in 16 bits; a later duplicate is
    // ignored.
    const std::string body =
        "<qd_msg><header><from><device-id>C1</device-id></from></header><content><media-detail>"
        "<frame-rate>30</frame-rate><receive-port>70000</receive-port><bitrate>3000000000</bitrate>"
        "<ip-address>10.0.0.9</ip-address><bitrate>1</bitrate><media-type></media-type></media-detail>"
        "</content></qd_msg>";
    for (bool flat : {false, true}) {
        CQDMonitorStartReqMsg msg;
        ASSERT_EQ(flat ? DecodeFlat(msg, 0x36340501, body) : DecodeBlock(msg, 0x36340501, body), 0);
        EXPECT_EQ(msg.m_content.frameRate, 30u);
        EXPECT_EQ(msg.m_content.port, 70000 & 0xFFFF);
        EXPECT_EQ(msg.m_content.bitrate, 2147483647u);
        EXPECT_STREQ(msg.m_content.ipAddress, "10.0.0.9");
        EXPECT_EQ(msg.m_content.encoding, 0u);
        EXPECT_EQ(msg.m_content.mediaFormat, 0u);
        EXPECT_STREQ(msg.m_from.deviceId, "C1");
    }
    CQDMonitorStartShoutReqMsg shout;
    ASSERT_EQ(DecodeBlock(shout, 0x36340505,
                          "<qd_msg><content><audio-send><port>6002</port><encoding>8</encoding></audio-send>"
                          "</content></qd_msg>"),
              0);
    EXPECT_EQ(shout.m_content.port, 6002);
    EXPECT_EQ(shout.m_content.encoding, 8u);
}

TEST_F(MonitorMsg, WhatAReceivedMessageMayLack) {
    // A stop message's content is not read; the header and content are
    // optional; only the root "qd_msg" is required.
    const std::string withContent =
        "<qd_msg><header><to><host>h</host></to></header><content><media-detail>"
        "<bitrate>9</bitrate></media-detail></content></qd_msg>";
    CQDMonitorStopShoutReqMsg stop;
    EXPECT_EQ(DecodeBlock(stop, 0x36340509, withContent), 0);
    EXPECT_STREQ(stop.m_to.host, "h");
    EXPECT_EQ(DecodeFlat(stop, 0x36340509, withContent), 0);
    CQDMonitorStartReqMsg start;
    EXPECT_EQ(DecodeBlock(start, 0x36340501, "<qd_msg/>"), 0);
    EXPECT_EQ(DecodeBlock(start, 0x36340501, "<qd_msg><header/></qd_msg>"), 0);
    EXPECT_EQ(DecodeBlock(start, 0x36340501, "<msg>" + withContent + "</msg>"), -1);
    EXPECT_FALSE(start.IsDamaged());
    EXPECT_EQ(DecodeBlock(start, 0x36340501, "<qd_msg><content>"), -1);
    EXPECT_TRUE(start.IsDamaged());
    EXPECT_EQ(DecodeBlock(start, 0x36340501, ""), -1);
    EXPECT_FALSE(start.IsDamaged());
}

} // namespace
} // namespace qds::msg::test
