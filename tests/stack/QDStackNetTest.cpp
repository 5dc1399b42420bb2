// The network thread, routing and the responders of a running instance.
#include <gtest/gtest.h>
#include <qds/QDApi.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "QDGeneral.h"
#include "base/QDBase64.h"
#include "stack/StackTestSupport.h"

namespace qds::stack::test {
namespace {

using StackNet = RunningStack;

// A time query's body carrying this 48-byte packet.
std::string TimeQuery(const uint8_t* packet, std::size_t n) {
    char text[200];
    qds::Base64Encode(packet, static_cast<uint32_t>(n), text);
    return std::string("<?xml version=\"1.0\" ?><qd_msg><header/><content><TimeValue>") + text +
           "</TimeValue></content></qd_msg>";
}

std::vector<uint8_t> PacketOf(const Bytes& reply) {
    const std::string body = BodyOf(reply);
    const std::string open = "<TimeValue>";
    std::size_t at = body.find(open);
    if (at == std::string::npos) return {};
    std::string text = body.substr(at + open.size(), body.find('<', at + open.size()) - at - open.size());
    std::vector<uint8_t> packet(text.size() + 4, 0);
    uint32_t n = 0;
    qds::Base64Decode(text.c_str(), packet.data(), &n);
    packet.resize(n);
    return packet;
}

// Each role whose query the registrar checks gets its own reply code and
// flat name.
TEST_F(StackNet, AnswersATimeQueryFromAnUnregisteredDevice) {
    uint8_t packet[48];
    for (int i = 0; i < 48; ++i)
        packet[i] = static_cast<uint8_t>(i + 1);
    packet[0] = 0x1B;
    const struct {
        const char* role;
        uint32_t query;
        uint32_t reply;
        const char* name;
    } cases[] = {
        {"door station", 0x34350103, 0x35340104, "QDS_TO_QDO_NTP_RSP"},
        {"console", 0x36350103, 0x35360104, "QDS_TO_QDC_NTP_RSP"},
        {"alarm panel", 0x2A350103, 0x352A0104, "QDS_TO_ACP_NTP_RSP"},
    };
    ScriptedPeer device;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.role);
        device.SendTo(port, Message(c.query, 7, 0, 0, TimeQuery(packet, 48)));
        Bytes reply = device.Receive();
        ASSERT_GE(reply.size(), 32u);
        std::vector<uint8_t> answer = PacketOf(reply);
        ASSERT_EQ(answer.size(), 48u);
        char value[80];
        qds::Base64Encode(answer.data(), 48, value);
        EXPECT_EQ(reply,
                  Message(c.reply, 7, 0, 200,
                          std::string("<?xml version=\"1.0\" ?><qd_msg><header><method>SYSTEM</method><action>") +
                              c.name + "</action><cseq>7</cseq></header><content><TimeValue>" + value +
                              "</TimeValue></content></qd_msg>"));
        EXPECT_EQ(answer[0], 0x9B);
        for (int i = 1; i < 40; ++i)
            EXPECT_EQ(answer[i], i + 1) << i;
        for (int i = 44; i < 48; ++i)
            EXPECT_EQ(answer[i], i + 1) << i;
        // Bytes 40-43: now, in seconds since 1970, least significant first.
        const int64_t seconds =
            answer[40] | answer[41] << 8 | answer[42] << 16 | static_cast<int64_t>(answer[43]) << 24;
        const int64_t now = static_cast<int64_t>(std::time(nullptr));
        EXPECT_LE(std::llabs(seconds - now), 60) << "answered " << seconds << ", the clock reads " << now;
    }
}

// Queries the responders refuse go unanswered, each with its line and the
// code it stores, and raise no event; a time value longer than a packet
// has only its first 48 bytes answered.
TEST_F(StackNet, RefusesWrongQueriesAndLongTimeValuesCoverNoMoreThanAPacket) {
    uint8_t packet[48] = {0x7F};
    const std::string account =
        "<?xml version=\"1.0\" ?><qd_msg><header/><content><ua-type>54</ua-type>"
        "<ip-address>10.0.0.9</ip-address><mac-address>aa</mac-address></content></qd_msg>";
    const std::string noTime = "<?xml version=\"1.0\" ?><qd_msg><header/><content/></qd_msg>";
    const struct {
        const char* name;
        Bytes query;
        std::string line;
        uint32_t code = QD_ERR_MSG_TYPE;
    } cases[] = {
        {"a door station's query with another code", Message(0x34330103, 7, 0, 0, TimeQuery(packet, 48)),
         "CQDStack::OnNTPQuery() : ua is QDO. packet type error. type=875757827."},
        {"a console's query with another code", Message(0x36330103, 7, 0, 0, TimeQuery(packet, 48)),
         "CQDStack::OnNTPQuery() : ua is QDC. packet type error. type=909312259."},
        {"a time query with cseq 0", Message(0x34350103, 0, 0, 0, TimeQuery(packet, 48)),
         "CQDStack::OnNTPQuery() : invalid transid or invalid msg size. transid=0."},
        {"a time query without its time", Message(0x36350103, 7, 0, 0, noTime),
         "CQDStack::OnNTPQuery() : packet decode error.", QD_ERR_DECODE},
        {"a console asks for a temporary account", Message(0x36350113, 7, 0, 0, account),
         "CQDStack::OnGetTempAccount() : invalid ua type. ua type=54."},
        {"a temporary account with cseq 0", Message(0x34350113, 0, 0, 0, account),
         "CQDStack::OnGetTempAccount() : invalid transid. transid=0."},
        {"a temporary account cut short", Message(0x34350113, 7, 0, 0, "<qd_msg><header>"),
         "CQDStack::OnGetTempAccount() : packet decode error.", QD_ERR_DECODE},
    };
    ScriptedPeer device;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qds::StoreLastError(QD_ERR_DECODE); // a code none of these gives
        const std::size_t mark = CurrentLogText().size();
        device.SendTo(port, c.query);
        EXPECT_TRUE(
            Eventually([&] { return FindLogLine(CurrentLogText(), "Error", c.line, mark) != std::string::npos; }));
        EXPECT_EQ(QD_GetLastError(), c.code);
    }
    // A time value of 90 bytes: only the first 48 are answered.
    uint8_t longer[90] = {0x7F};
    device.SendTo(port, Message(0x34350103, 9, 0, 0, TimeQuery(longer, 90)));
    Bytes reply = device.Receive();
    ASSERT_GE(reply.size(), 32u);
    EXPECT_EQ(WordAt(reply, 20), 9u); // the refused ones got no answer
    EXPECT_EQ(PacketOf(reply).size(), 48u);
    EXPECT_EQ(PacketOf(reply)[0], 0x9F);
    EXPECT_EQ(events.Count(), 0u);
}

TEST_F(StackNet, DropsDatagramsThatAreNoMessages) {
    ScriptedPeer device;
    uint8_t packet[48] = {};
    device.SendTo(port, Bytes(31, 0x35));   // shorter than a header
    device.SendTo(port, Bytes(2000, 0x35)); // longer than any block
    device.SendTo(port, Bytes(32, 0xFF));   // looks like a close marker
    device.SendTo(port, Message(0x34350103, 5, 0, 0, TimeQuery(packet, 48)));
    Bytes reply = device.Receive();
    ASSERT_GE(reply.size(), 32u);
    EXPECT_EQ(WordAt(reply, 20), 5u); // the listening socket still serves
}

TEST_F(StackNet, ServesEverySocketItWatches) {
    // More sockets than a select set would hold: each gets a time query
    // and answers it on the socket it came in on.
    constexpr int kSockets = 300;
    std::vector<qds::platform::Socket> sockets;
    std::vector<uint16_t> ports;
    for (int i = 0; i < kSockets; ++i) {
        qds::platform::Socket socket(qds::platform::OpenUdpSocket());
        qds::platform::SockAddr local{};
        qds::platform::MakeSockAddr("127.0.0.1", 0, &local);
        ASSERT_TRUE(qds::platform::Bind(socket.Get(), local));
        ASSERT_TRUE(qds::platform::SetNonBlocking(socket.Get()));
        qds::platform::LocalAddress(socket.Get(), &local);
        ports.push_back(qds::platform::PortOf(local));
        stack.AddSocket(socket.Get(), &local, 2);
        sockets.push_back(std::move(socket));
    }
    ScriptedPeer device;
    uint8_t packet[48] = {};
    std::vector<bool> answered(kSockets, false);
    // In rounds small enough that no socket buffer on the way overflows.
    constexpr int kRound = 20;
    for (int first = 0; first < kSockets; first += kRound) {
        for (int i = first; i < first + kRound; ++i) {
            device.SendTo(ports[i], Message(0x34350103, 100 + i, 0, 0, TimeQuery(packet, 48)));
        }
        for (int i = first; i < first + kRound; ++i) {
            Bytes reply = device.Receive();
            ASSERT_GE(reply.size(), 32u) << "answers so far: " << i;
            uint32_t cseq = WordAt(reply, 20);
            ASSERT_GE(cseq, 100u);
            ASSERT_LT(cseq, 100u + kSockets);
            answered[cseq - 100] = true;
            EXPECT_EQ(device.FromPort(), ports[cseq - 100]);
        }
    }
    for (int i = 0; i < kSockets; ++i)
        EXPECT_TRUE(answered[i]) << i;
    for (auto& socket : sockets)
        stack.RemoveSocket(socket.Get());
}

TEST_F(StackNet, AnswersATemporaryAccountQueryThroughTheHost) {
    events.SetAnswer([](QD_EventRecord& record) -> uint32_t {
        if (record.head.eventClass != QD_EVENT_TMP_ACCOUNT) return 0;
        std::strcpy(record.tmpAccount.reply->deviceId, "tmp-7");
        return 0;
    });
    ScriptedPeer device;
    const std::string body =
        "<?xml version=\"1.0\" ?><qd_msg><header/><content><ua-type>51</ua-type><ip-address>10.0.0.9</ip-address>"
        "<mac-address>aa</mac-address></content></qd_msg>";
    device.SendTo(port, Message(0x33350113, 3, 0, 0, body));
    SeenEvent event{};
    ASSERT_TRUE(events.Wait(QD_EVENT_TMP_ACCOUNT, &event));
    Bytes reply = device.Receive();
    ASSERT_GE(reply.size(), 32u);
    EXPECT_EQ(WordAt(reply, 8), 0x35330114u);
    EXPECT_EQ(reply[28] << 8 | reply[29], 200);
    EXPECT_NE(BodyOf(reply).find("tmp-7"), std::string::npos);
}

TEST_F(StackNet, ARefusedTemporaryAccountIsAnsweredWithItsStatusAlone) {
    events.SetAnswer([](QD_EventRecord& record) -> uint32_t {
        if (record.head.eventClass != QD_EVENT_TMP_ACCOUNT) return 0;
        std::strcpy(record.tmpAccount.reply->deviceId, "tmp-7");
        return 1;
    });
    ScriptedPeer device;
    device.SendTo(port, Message(0x34350113, 3, 0, 0,
                                "<?xml version=\"1.0\" ?><qd_msg><header/><content><ua-type>52</ua-type>"
                                "</content></qd_msg>"));
    ASSERT_TRUE(events.Wait(QD_EVENT_TMP_ACCOUNT, nullptr));
    EXPECT_EQ(device.Receive(), Message(0x35340114, 3, 0, 603,
                                        "<?xml version=\"1.0\" ?><qd_msg><header><method>ACCOUNT</method><action>"
                                        "Get tmp account rsp</action><cseq>3</cseq></header></qd_msg>"));
}

class StackNetStream : public RunningStack {
protected:
    StackNetStream() { transport = CQDGeneral::kTransportTcp; }
};

// A stream's header that claims more body than a block holds (1,368 bytes
// after the 32 of the header) is dropped with its two lines, and the stream
// is read on from the next byte; a body of exactly that size is taken.
TEST_F(StackNetStream, AHeaderClaimingMoreThanABlockIsDroppedAndTheStreamReadOn) {
    StreamLink device = ConnectTo(port);
    uint8_t packet[48] = {0x1B};
    Bytes tooLong = Message(0x34350103, 10, 0, 0, "");
    tooLong[6] = 0x05; // bytes 4-7: 0x00000559, 1,369
    tooLong[7] = 0x59;
    const std::size_t mark = CurrentLogText().size();
    device.Send(tooLong);
    ASSERT_TRUE(Eventually([&] {
        return LogHasInOrder(
            "Error",
            {"CQDStack::NetTransThread need recv len invalid.", "CQDStack::NetTransTcp() : packet length invalid."},
            mark);
    }));
    device.Send(Message(0x34350103, 11, 0, 0, TimeQuery(packet, 48)));
    EXPECT_EQ(WordAt(device.Read(), 20), 11u);

    std::string full = TimeQuery(packet, 48);
    full.insert(full.size() - std::string("</qd_msg>").size(), 1368 - full.size(), ' ');
    ASSERT_EQ(full.size(), 1368u);
    device.Send(Message(0x34350103, 12, 0, 0, full));
    EXPECT_EQ(WordAt(device.Read(), 20), 12u);
    EXPECT_EQ(events.Count(), 0u);
}

} // namespace
} // namespace qds::stack::test
