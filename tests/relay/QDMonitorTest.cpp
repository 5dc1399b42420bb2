// Monitoring and talk-back between registered devices: H1 watches O1.
#include <qds/QDApi.h>

#include "relay/RelayTestSupport.h"

namespace qds::relay::test {
namespace {

using MonitorRelay = RelayStack;

const std::string kHtoO = Party("from", "H1", kQdh) + Party("to", "O1", kQdo);

const std::string kVideo =
    "<content><media-detail><media-type>1</media-type><bitrate>512</bitrate>"
    "<transport-protocol>2</transport-protocol><ip-address>10.0.0.5</ip-address><receive-port>9000</receive-port>"
    "<format-type>3</format-type><frame-rate>25</frame-rate></media-detail></content>";

const std::string kAudio =
    "<content><audio-send><media-trans-protocol>2</media-trans-protocol><encoding>4</encoding>"
    "<ip-address>10.0.0.6</ip-address><port>9002</port><bitrate>64</bitrate></audio-send></content>";

// A monitor message with the call-id pair 1, 2.
Bytes Monitor(uint8_t from, uint8_t to, uint8_t code, uint32_t cseq, uint32_t token, uint16_t status,
              const std::string& action, const std::string& parties, const std::string& content = "") {
    return WithCallId(Message(Code(from, to, 5, code), cseq, token, status,
                              Doc(Header("Monitor", action, cseq, parties, "12"), content)),
                      1, 2);
}

TEST_F(MonitorRelay, StartGoesToTheDoorAndTheSenderGetsItsRequestBack) {
    const Bytes start = Monitor(kQdh, kQdo, 1, 7, qdh.token, 0, "qdh to qdo start monitor request", kHtoO, kVideo);
    Send(qdh, start);
    SeenEvent seen{};
    ASSERT_TRUE(events.Wait(QD_EVENT_MONITOR, &seen, QD_MONITOR_START_REQ));
    EXPECT_EQ(seen.connId, qdh.connId);
    const QD_MonitorVideo& video = seen.record.monitorVideo.video;
    EXPECT_EQ(video.mediaType, 1u);
    EXPECT_EQ(video.formatType, 3u);
    EXPECT_EQ(video.bitrate, 512u);
    EXPECT_EQ(video.frameRate, 25u);
    EXPECT_EQ(video.transportProtocol, 2u);
    EXPECT_STREQ(video.ipAddress, "10.0.0.5");
    EXPECT_EQ(video.receivePort, 9000);
    EXPECT_STREQ(seen.record.monitorVideo.to.deviceId, "O1");
    EXPECT_EQ(Next(qdo), WithToken(start, qdo.token));
    // The answer copies the call-id pair and the body.
    EXPECT_EQ(Next(qdh), Monitor(kQdo, kQdh, 2, 7, qdh.token, 100, "qdo to qdh start monitor response", kHtoO, kVideo));
}

// Only watching a camera needs the host's consent; a refusal is answered
// 801 and goes nowhere. The host's result does not stop the others.
TEST_F(MonitorRelay, HostRefusesAStartOfMonitoringOnly) {
    events.SetAnswer([](QD_EventRecord&) { return 1u; });
    Send(qdh, Monitor(kQdh, kQdo, 1, 8, qdh.token, 0, "qdh to qdo start monitor request", kHtoO, kVideo));
    EXPECT_EQ(Next(qdh), Monitor(kQdo, kQdh, 2, 8, qdh.token, 801, "qdo to qdh start monitor response", kHtoO, kVideo));
    const Bytes shout = Monitor(kQdh, kQdo, 5, 9, qdh.token, 0, "qdh to qdo start shout request", kHtoO, kAudio);
    Send(qdh, shout);
    EXPECT_EQ(Next(qdo), WithToken(shout, qdo.token));
    EXPECT_EQ(Next(qdh), Monitor(kQdo, kQdh, 6, 9, qdh.token, 100, "qdo to qdh start shout response", kHtoO, kAudio));
    events.SetAnswer(nullptr);

    ASSERT_TRUE(events.Wait(QD_EVENT_MONITOR, nullptr, QD_MONITOR_START_REQ));
    SeenEvent seen{};
    ASSERT_TRUE(events.Wait(QD_EVENT_MONITOR, &seen, QD_MONITOR_SHOUT_START_REQ));
    const QD_MonitorAudio& audio = seen.record.monitorAudio.audio;
    EXPECT_EQ(audio.encoding, 4u);
    EXPECT_EQ(audio.bitrate, 64u);
    EXPECT_EQ(audio.mediaTransProtocol, 2u);
    EXPECT_STREQ(audio.ipAddress, "10.0.0.6");
    EXPECT_EQ(audio.port, 9002);
    Settle(qdo);
}

// The sender hears 802 when there is no target and 803 when it is not
// registered; nothing is logged. The host's refusal stops nothing but a
// start of monitoring.
TEST_F(MonitorRelay, TheSenderHearsWhereARequestWent) {
    struct Case {
        const char* name;
        uint8_t code;
        const char* what; // the request's action after "qdh to qdo ", less " request"
        std::string content;
        const char* to;
        uint32_t result;
        bool o1Registered;
        uint16_t status;
    } cases[] = {
        {"start for no such device", 1, "start monitor", kVideo, "X9", 0, true, 802},
        {"start for a device not registered", 1, "start monitor", kVideo, "O1", 0, false, 803},
        {"talk-back for no such device", 5, "start shout", kAudio, "X9", 0, true, 802},
        {"talk-back for a device not registered", 5, "start shout", kAudio, "O1", 0, false, 803},
        {"refused talk-back", 5, "start shout", kAudio, "O1", 1, true, 100},
        {"stop for no such device", 3, "stop monitor", "", "X9", 0, true, 802},
        {"stop for a device not registered", 3, "stop monitor", "", "O1", 0, false, 803},
        {"refused stop", 3, "stop monitor", "", "O1", 1, true, 100},
    };
    uint32_t cseq = 60;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++cseq;
        const std::string parties = Party("from", "H1", kQdh) + Party("to", c.to, kQdo);
        events.SetAnswer([&](QD_EventRecord&) { return c.result; });
        Conn(qdo).m_nStatus.store(c.o1Registered ? CQDConnUser::kRegistered : CQDConnUser::kRegistering);
        const Bytes request = Monitor(kQdh, kQdo, c.code, cseq, qdh.token, 0,
                                      std::string("qdh to qdo ") + c.what + " request", parties, c.content);
        Send(qdh, request);
        if (c.status == 100) {
            EXPECT_EQ(Next(qdo), WithToken(request, qdo.token));
        }
        EXPECT_EQ(Next(qdh), Monitor(kQdo, kQdh, static_cast<uint8_t>(c.code + 1), cseq, qdh.token, c.status,
                                     std::string("qdo to qdh ") + c.what + " response", parties, c.content));
        const uint32_t kind = c.code == 1   ? QD_MONITOR_START_REQ
                              : c.code == 5 ? QD_MONITOR_SHOUT_START_REQ
                                            : QD_MONITOR_STOP_REQ;
        SeenEvent seen{};
        ASSERT_TRUE(events.Wait(QD_EVENT_MONITOR, &seen, kind));
        EXPECT_EQ(seen.connId, qdh.connId);
        Conn(qdo).m_nStatus.store(CQDConnUser::kRegistered);
        events.SetAnswer(nullptr);
        Settle(qdo);
    }
}

TEST_F(MonitorRelay, StartAnswerReportsTheStreamOrWhyThereIsNone) {
    struct Case {
        uint16_t status;
        uint32_t kind;
        int32_t result;
    } cases[] = {
        {200, QD_MONITOR_START_RSP, 0},
        {486, QD_MONITOR_START_FAILED, QD_RESULT_FAILED},
        {803, QD_MONITOR_START_FAILED, QD_RESULT_STATUS_803},
        {805, QD_MONITOR_START_FAILED, QD_RESULT_STATUS_805},
        {100, QD_MONITOR_START_FAILED, QD_RESULT_FAILED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        const Bytes answer =
            Monitor(kQdo, kQdh, 2, c.status, qdo.token, c.status, "qdo to qdh start monitor response", kHtoO, kVideo);
        Send(qdo, answer);
        EXPECT_EQ(Next(qdh), WithToken(answer, qdh.token));
        SeenEvent seen{};
        ASSERT_TRUE(events.Wait(QD_EVENT_MONITOR, &seen));
        EXPECT_EQ(seen.record.head.kind, c.kind);
        EXPECT_EQ(seen.connId, qdo.connId);
        if (c.kind == QD_MONITOR_START_RSP) {
            EXPECT_EQ(seen.record.monitorVideo.video.receivePort, 9000);
        } else {
            EXPECT_EQ(seen.record.relayResult.result, c.result);
        }
    }
}

// A stop names the monitored device as "to"; when that device sends it,
// it goes to the other party, and the answer comes back the same way.
TEST_F(MonitorRelay, StopSentByTheWatchedDeviceGoesToTheWatcher) {
    const Bytes stop = Monitor(kQdo, kQdh, 3, 11, qdo.token, 0, "qdo to qdh stop monitor request", kHtoO);
    Send(qdo, stop);
    EXPECT_EQ(Next(qdh), WithToken(stop, qdh.token));
    EXPECT_EQ(Next(qdo), Monitor(kQdh, kQdo, 4, 11, qdo.token, 100, "qdh to qdo stop monitor response", kHtoO));
    SeenEvent seen{};
    ASSERT_TRUE(events.Wait(QD_EVENT_MONITOR, &seen, QD_MONITOR_STOP_REQ));
    EXPECT_EQ(seen.record.relayResult.result, 0);

    // The watcher's answer names itself as "from": it goes to the door.
    const Bytes answer = Monitor(kQdh, kQdo, 8, 12, qdh.token, 200, "qdh to qdo stop shout response", kHtoO);
    Send(qdh, answer);
    EXPECT_EQ(Next(qdo), WithToken(answer, qdo.token));
    ASSERT_TRUE(events.Wait(QD_EVENT_MONITOR, nullptr, QD_MONITOR_SHOUT_STOP_RSP));

    // A stop whose other party has no connection has no target.
    const std::string lost = Party("from", "X9", kQdh) + Party("to", "O1", kQdo);
    Send(qdo, Monitor(kQdo, kQdh, 7, 13, qdo.token, 0, "qdo to qdh stop shout request", lost));
    EXPECT_EQ(Next(qdo), Monitor(kQdh, kQdo, 8, 13, qdo.token, 802, "qdh to qdo stop shout response", lost));
    ASSERT_TRUE(events.Wait(QD_EVENT_MONITOR, nullptr, QD_MONITOR_SHOUT_STOP_REQ));
    Settle(qdo);
}

// An answer goes to the device of its "from" party, the one that asked; a
// stop answer that names its own sender as "from" goes to the other party.
TEST_F(MonitorRelay, AnswersAreShownAndGoToTheOtherParty) {
    struct Case {
        const char* name;
        Device* sender;
        uint8_t code;
        const char* action; // after "qdo to qdh " or "qdh to qdo "
        std::string content;
        uint32_t kind;
        Device* receiver;
    } cases[] = {
        {"talk-back answer", &qdo, 6, "start shout response", kAudio, QD_MONITOR_SHOUT_START_RSP, &qdh},
        {"stop answer of the watched device", &qdo, 4, "stop monitor response", "", QD_MONITOR_STOP_RSP, &qdh},
        {"stop answer of the watcher", &qdh, 4, "stop monitor response", "", QD_MONITOR_STOP_RSP, &qdo},
        {"stop talk-back answer of the watched device", &qdo, 8, "stop shout response", "", QD_MONITOR_SHOUT_STOP_RSP,
         &qdh},
    };
    uint32_t cseq = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++cseq;
        const bool watched = c.sender == &qdo;
        const Bytes answer = Monitor(c.sender->role, c.receiver->role, c.code, cseq, c.sender->token, 200,
                                     std::string(watched ? "qdo to qdh " : "qdh to qdo ") + c.action, kHtoO, c.content);
        Send(*c.sender, answer);
        EXPECT_EQ(Next(*c.receiver), WithToken(answer, c.receiver->token));
        SeenEvent seen{};
        ASSERT_TRUE(events.Wait(QD_EVENT_MONITOR, &seen));
        EXPECT_EQ(seen.record.head.kind, c.kind);
        EXPECT_EQ(seen.connId, c.sender->connId);
        EXPECT_EQ(seen.record.relay.targetConnId, 0u);
        Settle(watched ? qdh : qdo);
        EXPECT_TRUE(Silent(*c.sender));
    }
}

// A keep-alive counts as the sender's own once it reaches a registered
// target; it is never answered.
TEST_F(MonitorRelay, KeepAliveGoesOnUnansweredAndKeepsItsSenderAlive) {
    Conn(qdh).SetKeepAliveCount(2);
    const Bytes alive = Monitor(kQdh, kQdo, 9, 14, qdh.token, 0, "qdh to qdo unknown", kHtoO);
    Send(qdh, alive);
    EXPECT_EQ(Next(qdo), WithToken(alive, qdo.token));
    SeenEvent seen{};
    ASSERT_TRUE(events.Wait(QD_EVENT_MONITOR, &seen, QD_MONITOR_KEEPALIVE_REQ));
    EXPECT_EQ(Conn(qdh).KeepAliveCount(), 0u);

    Conn(qdh).SetKeepAliveCount(2);
    Conn(qdo).m_nStatus.store(CQDConnUser::kRegistering);
    Send(qdh, Monitor(kQdh, kQdo, 9, 15, qdh.token, 0, "qdh to qdo unknown", kHtoO));
    ASSERT_TRUE(events.Wait(QD_EVENT_MONITOR, &seen, QD_MONITOR_KEEPALIVE_REQ));
    Settle(qdh);
    Conn(qdo).m_nStatus.store(CQDConnUser::kRegistered);
    EXPECT_TRUE(Silent(qdo));
    EXPECT_EQ(Conn(qdh).KeepAliveCount(), 2u);
    EXPECT_TRUE(Logged("CQDConnUser::OnMonitorKeepAliveReq_s() invalid status."));

    const Bytes answer = Monitor(kQdo, kQdh, 10, 14, qdo.token, 200, "qdo to qdh unknown", kHtoO);
    Send(qdo, answer);
    EXPECT_EQ(Next(qdh), WithToken(answer, qdh.token));
    ASSERT_TRUE(events.Wait(QD_EVENT_MONITOR, &seen, QD_MONITOR_KEEPALIVE_RSP));
}

// An answer needs a registered sender under its token and a registered
// target; otherwise it goes nowhere.
TEST_F(MonitorRelay, AnswersOfUnregisteredDevicesAreDropped) {
    const Bytes answer = Monitor(kQdo, kQdh, 2, 16, qdo.token, 200, "qdo to qdh start monitor response", kHtoO, kVideo);
    Conn(qdh).m_nStatus.store(CQDConnUser::kRegistering);
    Send(qdo, answer);
    ASSERT_TRUE(events.Wait(QD_EVENT_MONITOR, nullptr, QD_MONITOR_START_RSP));
    Settle(qdo);
    EXPECT_TRUE(Silent(qdh));
    Conn(qdh).m_nStatus.store(CQDConnUser::kRegistered);

    Conn(qdo).m_nStatus.store(CQDConnUser::kRegistering);
    Send(qdo, answer);
    Settle(qdh);
    Conn(qdo).m_nStatus.store(CQDConnUser::kRegistered);
    EXPECT_TRUE(Logged("CQDConnUser::OnMonitorStartRsp() invalid status."));
    Send(qdo, WithToken(answer, qdo.token + 1));
    Settle(qdo);
    EXPECT_TRUE(Silent(qdh));
    EXPECT_TRUE(Logged("CQDConnUser::OnMonitorStartRsp() invalid transid."));
}

} // namespace
} // namespace qds::relay::test
