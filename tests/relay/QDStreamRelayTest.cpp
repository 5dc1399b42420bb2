// Devices on TCP streams: a message whose bytes come in two segments, and a
// message longer than a slow reader's socket takes at once.
#include <qds/QDApi.h>

#include <string>
#include <vector>

#include "relay/RelayTestSupport.h"
#include "stack/StackProbe.h"

namespace qds::relay::test {
namespace {

class StreamRelay : public RelayStack {
protected:
    StreamRelay() { transport = CQDGeneral::kTransportTcp; }
};

// The stream pauses inside the message until the instance holds its first
// segment; the message then goes on once, whole, and nothing else does.
TEST_F(StreamRelay, AMessageInTwoSegmentsIsHandedOnOnceWhole) {
    const struct {
        const char* where;
        std::size_t cut;
    } cases[] = {{"inside the header", 20}, {"at the end of the header", 32}, {"inside the body", 132}};
    uint32_t cseq = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        ++cseq;
        const Bytes unlock = Message(Code(kQdc, kQdo, 3, 1), cseq, qdc.token, 0,
                                     Doc(Header("Control", "qdc to qdo unlock request", cseq,
                                                Party("from", "C1", kQdc) + Party("to", "O1", kQdo))));
        ASSERT_GT(unlock.size(), c.cut);
        Send(qdc, Bytes(unlock.begin(), unlock.begin() + static_cast<std::ptrdiff_t>(c.cut)));
        const net::SocketHandle socket = Conn(qdc).m_sock.load();
        ASSERT_TRUE(Eventually([&] { return CQDStackProbe::StreamBytesHeld(stack, socket) == c.cut; }));
        Send(qdc, Bytes(unlock.begin() + static_cast<std::ptrdiff_t>(c.cut), unlock.end()));

        EXPECT_EQ(Next(qdo), WithToken(unlock, qdo.token));
        EXPECT_EQ(WordAt(Next(qdc), 20), cseq); // its answer "Trying"
        SeenEvent seen{};
        ASSERT_TRUE(events.Wait(QD_EVENT_UNLOCK, &seen));
        EXPECT_EQ(seen.connId, qdc.connId);
        Settle(qdo);
    }
}

// The instance's socket takes a part of the list and then nothing until the
// device reads: the rest waits, and goes out in order from where the socket
// stopped.
TEST_F(StreamRelay, AListLongerThanASlowReaderTakesArrivesWhole) {
    Device slow;
    Register(slow, kQdh, "H2", 2048);
    std::string cards;
    for (int i = 0; i < 1800; ++i) {
        const std::string n = std::to_string(10000 + i);
        cards += "<authority-info><card-id>CARD" + n + "</card-id><tel-num>139000" + n + "</tel-num></authority-info>";
    }
    // Written as the relay writes it again, so that only the token changes.
    const std::string body =
        Doc(Header("Authority", "qdo to qdh get card response", 8, Party("from", "H2", kQdh) + Party("to", "O1", kQdo)),
            "<content><ret-code>200</ret-code><ret-description>OK</ret-description><start-num>5</start-num>"
            "<read-num>1800</read-num><authority-object>" +
                cards + "</authority-object></content>");
    const std::vector<Bytes> blocks = Blocks(Code(kQdo, kQdh, 7, 4), 8, qdo.token, 200, body);
    ASSERT_GE(blocks.size(), 100u);
    for (const Bytes& block : blocks)
        Send(qdo, block);

    // The device reads only once the instance has had to keep a part back.
    const net::SocketHandle socket = Conn(slow).m_sock.load();
    ASSERT_TRUE(Eventually([&] { return stack.HasQueuedSend(socket); }));
    for (const Bytes& block : blocks)
        ASSERT_EQ(Next(slow), WithToken(block, slow.token)) << "block " << int{block[31]};
    SeenEvent seen{};
    ASSERT_TRUE(events.Wait(QD_EVENT_AUTHORITY, &seen, QD_AUTHORITY_GET_RSP));
    EXPECT_EQ(seen.connId, qdo.connId);
    EXPECT_TRUE(Eventually([&] { return !stack.HasQueuedSend(socket); }));
    Settle(slow);
}

} // namespace
} // namespace qds::relay::test
