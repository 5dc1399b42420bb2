// A device registered to a running stack, and the exchanges of the
// management-server services played through it as tables: the peer's
// requests with the host accepting and refusing, the answers to requests
// of this side, and the host's own requests with their answer, refusal and
// time-out. Expected bytes stay literals in the tables.
#pragma once

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "base/QDTrace.h"
#include "stack/QDConnUser.h"
#include "stack/StackTestSupport.h"

namespace qds::stack::test {

inline constexpr const char* kPeerDeviceId = "dev-01";

// A body as the library writes it: the declaration, the header with its
// method, action and cseq, then the rest.
inline std::string Xml(const std::string& method, const std::string& action, uint32_t cseq, const std::string& rest) {
    return std::string("<?xml version=\"1.0\" ?><qd_msg><header><method>") + method + "</method><action>" + action +
           "</action><cseq>" + std::to_string(cseq) + "</cseq></header>" + rest + "</qd_msg>";
}

// A body as a device writes it.
inline std::string PeerBody(const std::string& content) {
    return "<?xml version=\"1.0\" ?><qd_msg><header/>" + content + "</qd_msg>";
}

using FillEvent = std::function<void(QD_EventRecord&)>;

inline QD_EventRecord ExpectedEvent(uint32_t eventClass, uint32_t kind, const FillEvent& fill) {
    QD_EventRecord event{};
    event.head.eventClass = eventClass;
    event.head.kind = kind;
    if (fill) fill(event);
    return event;
}

// All 3600 bytes, so that a byte the event does not name must be 0.
inline void ExpectSameRecord(const QD_EventRecord& seen, const QD_EventRecord& expected, const std::string& what) {
    for (std::size_t i = 0; i < sizeof seen.raw; ++i) {
        if (seen.raw[i] != expected.raw[i]) {
            ADD_FAILURE() << what << ": event byte " << i << " is " << int{seen.raw[i]} << ", expected "
                          << int{expected.raw[i]};
            return;
        }
    }
}

// A request of the peer and what comes of it.
struct Incoming {
    const char* logName; // the name its failure lines carry
    uint32_t code;       // as the peer sends it
    std::string body;
    uint32_t eventClass;
    uint32_t kind;
    FillEvent event;    // the payload the host is given
    FillEvent answer;   // what the host writes before it accepts (queries)
    std::string method; // of the reply
    std::string action;
    std::string accepted;   // the reply's body after its header, status 200
    std::string refused;    // the same, for a refusal
    uint16_t refusal = 603; // its status
    uint32_t verdict = 1;   // the callback's refusing value
};

// An answer of the peer to a request of this side.
struct Answer {
    const char* logName;
    uint32_t code;
    uint32_t pendingType;
    uint16_t status;
    std::string body;
    uint32_t eventClass;
    uint32_t kind;
    FillEvent event; // everything after the head, the result included
};

// A request the host sends.
struct Outgoing {
    const char* name;
    std::function<uint32_t(CQDConnUser&, uint32_t*)> send;
    uint32_t code;      // as it goes out
    std::string method; // of its body
    std::string action;
    std::string content; // its body after the header
    uint32_t answerCode; // the peer's answer
    std::string answerBody;
    uint32_t eventClass;
    uint32_t kind;
    FillEvent accepted; // the event's payload after a 200, the result included
};

class MgsServiceTest : public RunningStack {
protected:
    void SetUp() override {
        RunningStack::SetUp();
        if (HasFatalFailure()) return;
        peer = std::make_unique<ScriptedPeer>();
        RegisterPeer(*peer, PeerRole(), kPeerDeviceId, &connId, &token);
        if (HasFatalFailure()) return;
        conn = stack.FindConnById(connId);
        ASSERT_NE(conn, nullptr);
        CQDTrace::Instance();
        logFile = CQDTrace::Instance()->CurrentFileName();
        std::ifstream log(logFile, std::ios::binary | std::ios::ate);
        logBegin = log ? static_cast<std::size_t>(log.tellg()) : 0;
        logStart = logBegin;
    }
    void TearDown() override {
        peer.reset();
        RunningStack::TearDown();
    }
    virtual uint8_t PeerRole() const { return QD_ROLE_QDH; }

    // ---- The peer's requests ----

    // Sends the request, answers with verdict (writing the host's answer
    // first when it accepts), and checks the event and the reply bytes.
    void ExpectAnswered(const Incoming& c, bool accept, uint32_t cseq) {
        const uint32_t verdict = accept ? 0 : c.verdict;
        QD_EventRecord given{};
        events.SetAnswer([&](QD_EventRecord& record) {
            given = record;
            if (accept && c.answer) c.answer(record);
            return verdict;
        });
        // The rule refers to this frame: it goes with it, however the test ends.
        struct Unset {
            EventLog& log;
            ~Unset() { log.SetAnswer(nullptr); }
        } unset{events};
        peer->SendTo(port, Message(c.code, cseq, token, 0, c.body));
        Bytes reply = ReceiveWhole();
        SeenEvent seen{};
        ASSERT_TRUE(events.Wait(c.eventClass, &seen, c.kind)) << c.logName;
        EXPECT_EQ(seen.connId, connId);
        EXPECT_EQ(seen.seq, 0u);
        ExpectSameRecord(given, ExpectedEvent(c.eventClass, c.kind, c.event), c.logName);
        const uint32_t replyCode = (c.code & 0xFF000000u) >> 8 | (c.code & 0x00FF0000u) << 8 | (c.code & 0xFFFFu);
        const Bytes expected = Message(replyCode + 1, cseq, token, accept ? 200 : c.refusal,
                                       Xml(c.method, c.action, cseq, accept ? c.accepted : c.refused));
        EXPECT_EQ(BodyOf(reply), BodyOf(expected)) << c.logName << (accept ? " accepted" : " refused");
        EXPECT_EQ(reply, expected) << c.logName << (accept ? " accepted" : " refused");
    }

    // A request with another token, or on a connection that is not
    // registered, is logged and raises nothing.
    void ExpectRefusedUnread(const Incoming& c) {
        peer->SendTo(port, Message(c.code, 50, token + 1, 0, c.body));
        ExpectLog(std::string("CQDConnUser::") + c.logName + "() : invalid auth. deviceid=" + Identity());
        ExpectNothingMore();
        // The token is looked at first.
        conn->m_nStatus.store(CQDConnUser::kRegistering);
        peer->SendTo(port, Message(c.code, 51, token + 1, 0, c.body));
        ExpectLog(std::string("CQDConnUser::") + c.logName + "() : invalid auth. deviceid=" + Identity());
        peer->SendTo(port, Message(c.code, 51, token, 0, c.body));
        ExpectLog(std::string("CQDConnUser::") + c.logName + "() : invalid status. deviceid=" + Identity());
        conn->m_nStatus.store(CQDConnUser::kRegistered);
        ExpectNothingMore();
    }

    // A request whose body is damaged: dropped before its handler.
    void ExpectDropped(uint32_t code) {
        peer->SendTo(port, Message(code, 52, token, 0, "<qd_msg><header></qd_msg>"));
        ExpectLog("CQDConnUser::ProcessMsg() : damaged body, dropped. cmd=" + std::to_string(code >> 8 & 0xFF) +
                  " type=" + std::to_string(code & 0xFF) + " deviceid=" + Identity());
        ExpectNothingMore();
    }

    // ---- Answers to requests of this side ----

    // The answer ends a pending request of its type and reaches the host
    // with the request's sequence number.
    void ExpectMatched(const Answer& c, uint32_t cseq) {
        ASSERT_NE(conn->AddPending(c.pendingType, cseq, 0), 0) << c.logName;
        peer->SendTo(port, Message(c.code, cseq, token, c.status, c.body));
        SeenEvent seen{};
        ASSERT_TRUE(events.Wait(c.eventClass, &seen, c.kind)) << c.logName;
        EXPECT_EQ(seen.connId, connId);
        EXPECT_EQ(seen.seq, cseq);
        ExpectSameRecord(seen.record, ExpectedEvent(c.eventClass, c.kind, c.event),
                         std::string(c.logName) + " status " + std::to_string(c.status));
        EXPECT_FALSE(conn->FindPending(cseq, nullptr));
    }

    // Without its pending request an answer raises nothing; with a pending
    // request of another type under its cseq it leaves that request alone.
    void ExpectUnmatched(const char* logName, uint32_t code, uint32_t otherType) {
        peer->SendTo(port, Message(code, 60, token, 200, ""));
        ExpectLog(std::string("CQDConnUser::") + logName +
                  "() : cannot find transid. rsp transid=60 deviceid=" + Identity());
        ExpectNothingMore();
        ASSERT_NE(conn->AddPending(otherType, 61, 0), 0);
        peer->SendTo(port, Message(code, 61, token, 200, ""));
        ExpectLog(std::string("CQDConnUser::") + logName + "() : invalid cmd type. type=" + std::to_string(otherType) +
                  " deviceid=" + Identity());
        ExpectNothingMore();
        EXPECT_TRUE(conn->TakePending(61, nullptr));
        peer->SendTo(port, Message(code, 62, token + 1, 200, ""));
        ExpectLog(std::string("CQDConnUser::") + logName + "() : invalid auth. deviceid=" + Identity());
        conn->m_nStatus.store(CQDConnUser::kRegistering);
        peer->SendTo(port, Message(code, 63, token + 1, 200, ""));
        ExpectLog(std::string("CQDConnUser::") + logName + "() : invalid status. deviceid=" + Identity());
        conn->m_nStatus.store(CQDConnUser::kRegistered);
        ExpectNothingMore();
    }

    // ---- The host's requests ----

    // The bytes sent; the answer with 200, then with refusal, then none.
    void ExpectRequestRoundTrips(const Outgoing& c) {
        uint32_t seq = 0;
        ASSERT_EQ(c.send(*conn, &seq), 0u) << c.name;
        Bytes sent = peer->Receive();
        const Bytes expected = Message(c.code, seq, token, 0, Xml(c.method, c.action, seq, c.content));
        EXPECT_EQ(BodyOf(sent), BodyOf(expected)) << c.name;
        EXPECT_EQ(sent, expected) << c.name;
        peer->SendTo(port, Message(c.answerCode, seq, token, 200, c.answerBody));
        ExpectRequestEvent(c, seq, c.accepted, "accepted");

        ASSERT_EQ(c.send(*conn, &seq), 0u);
        ASSERT_FALSE(peer->Receive().empty());
        peer->SendTo(port, Message(c.answerCode, seq, token, 603, c.answerBody));
        ExpectRequestEvent(
            c, seq, [](QD_EventRecord& e) { e.mgsResult.result = QD_RESULT_REFUSED; }, "refused");

        QD_KeepAliveInfo quick{5000, 3, 200};
        ASSERT_EQ(stack.SetKeepAliveInfo(&quick), 0u);
        ASSERT_EQ(c.send(*conn, &seq), 0u);
        ASSERT_FALSE(peer->Receive().empty());
        ExpectRequestEvent(
            c, seq, [](QD_EventRecord& e) { e.mgsResult.result = QD_RESULT_TIMEOUT; }, "timed out");
        // Too late: the host has heard of it once already.
        peer->SendTo(port, Message(c.answerCode, seq, token, 200, c.answerBody));
        ExpectNothingMore();
        EXPECT_EQ(conn->PendingCount(), 0u);

        conn->m_nStatus.store(CQDConnUser::kRegistering);
        g_nLastError.store(0);
        uint32_t untouched = 77;
        EXPECT_EQ(c.send(*conn, &untouched), QD_ERR_STATUS);
        EXPECT_EQ(untouched, 77u);
        EXPECT_EQ(g_nLastError.load(), QD_ERR_STATUS);
        ExpectLog(std::string("CQDConnUser::") + c.name + "() : invalid status. deviceid=" + Identity());
        conn->m_nStatus.store(CQDConnUser::kRegistered);
        EXPECT_EQ(conn->PendingCount(), 0u);
        ExpectNothingMore(); // nothing was sent
    }

    void ExpectRequestEvent(const Outgoing& c, uint32_t seq, const FillEvent& fill, const char* what) {
        SeenEvent seen{};
        ASSERT_TRUE(events.Wait(c.eventClass, &seen, c.kind)) << c.name << " " << what;
        EXPECT_EQ(seen.seq, seq);
        EXPECT_EQ(seen.connId, connId);
        ExpectSameRecord(seen.record, ExpectedEvent(c.eventClass, c.kind, fill), std::string(c.name) + " " + what);
    }

    Bytes ReceiveWhole() { return peer->ReceiveWhole(); }

    // ---- What else happened ----

    // Nothing that came before raised an event or a reply: the keep-alive
    // sent now is answered first, and its event is the only one waiting.
    void ExpectNothingMore() {
        peer->SendTo(port, Message(uint32_t{PeerRole()} << 24 | 0x35u << 16 | 0x0203u, 99, token, 0, ""));
        Bytes reply = peer->Receive();
        EXPECT_EQ(WordAt(reply, 8), 0x35u << 24 | uint32_t{PeerRole()} << 16 | 0x0204u);
        ASSERT_TRUE(events.Wait(QD_EVENT_KEEPALIVE, nullptr));
        EXPECT_EQ(events.Count(), 0u);
    }

    // " <the peer's identity>." as the handlers' lines end.
    std::string Identity() const {
        return std::string(kPeerDeviceId) + " ip=127.0.0.1 port=" + std::to_string(peer->Port()) +
               " mac=00:11:22:33:44:55.";
    }

    // Waits until the log holds the line after the last one found.
    void ExpectLog(const std::string& text) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            const std::size_t at = ReadLog(logStart).find(text);
            if (at != std::string::npos) {
                logStart += at + text.size();
                return;
            }
            // The log was renewed: the line may be in the new file.
            if (std::string current = CQDTrace::Instance()->CurrentFileName(); current != logFile) {
                logFile = current;
                logStart = 0;
                continue;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "no log line " << text;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    // The log from byte `from` on.
    std::string ReadLog(std::size_t from = 0) const {
        std::ifstream in(logFile, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(from));
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::unique_ptr<ScriptedPeer> peer;
    uint32_t connId = 0;
    uint32_t token = 0;
    CQDConnUser* conn = nullptr;
    std::string logFile;
    std::size_t logBegin = 0; // where this test's lines begin
    std::size_t logStart = 0; // after the last line found
};

} // namespace qds::stack::test
