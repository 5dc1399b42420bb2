// The instance's own registration against every way in: a peer's register
// request on the port or stream that registration uses, host threads that
// register to one registrar at once, a QD_Register made from inside the
// event that reports how the last attempt ended, and a host that releases
// and registers again after each failure.
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "stack/ConnUserClientSupport.h"
#include "stack/StackProbe.h"

namespace qds::stack::test {
namespace {

constexpr uint32_t kRegisterCode = 0x34350201u;
constexpr uint32_t kKeepAliveCode = 0x34350203u;
constexpr uint32_t kToken = 77;
constexpr uint32_t kLeaveIdle = 2; // any answer but accept and retry

// Lets a number of threads go at once, once all of them have come.
class StartLine {
public:
    explicit StartLine(int threads) : m_waiting(threads) {}
    // False when the others did not come within 10 s.
    bool ArriveAndWait() {
        std::unique_lock<std::mutex> hold(m_lock);
        if (--m_waiting == 0) m_wake.notify_all();
        return m_wake.wait_for(hold, std::chrono::seconds(10), [&] { return m_waiting <= 0; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_wake;
    int m_waiting;
};

// A row of a table run over either transport, named in the test's name.
template <class Case>
struct Row {
    const char* name;
    uint32_t mode;
    Case what;
};
template <class Case>
void PrintTo(const Row<Case>& row, std::ostream* out) {
    *out << row.name;
}
template <class Case>
std::string RowName(const ::testing::TestParamInfo<Row<Case>>& row) {
    return row.param.name;
}

class RegisterAttempt : public ConnUserClient {
protected:
    // Registers to the registrar and answers 200 with kToken.
    uint32_t RegisterAndAccept(Registrar& registrar) {
        uint32_t connId = 0;
        BeginRegister(registrar.Port(), &connId);
        const Bytes request = registrar.NextOf(kRegisterCode, true);
        registrar.Answer(RegisterAnswer(WordAt(request, 20), kToken, 200));
        EXPECT_EQ(NextResult(connId), QD_RESULT_OK);
        return connId;
    }

    // Answers the instance's next n keep-alives, passing over whatever
    // else the registrar is sent meanwhile.
    static void AnswerKeepAlives(Registrar& registrar, int n) {
        for (int i = 0; i < n; ++i) {
            Bytes message = registrar.Next(false);
            while (message.size() >= 32 && WordAt(message, 8) != kKeepAliveCode)
                message = registrar.Next(false);
            ASSERT_GE(message.size(), 32u) << "keep-alive " << i << " never came";
            EXPECT_EQ(WordAt(message, 24), kToken);
            registrar.Answer(Message(0x35340204, WordAt(message, 20), 0, 200, ""));
        }
    }

    // Counts the events the host hears for that connection from now on.
    void WatchConnection(uint32_t connId) {
        events.SetWatch([this, connId](const SeenEvent& seen) {
            if (seen.connId == connId) ++m_heardOfOwn;
        });
    }

    std::atomic<int> m_heardOfOwn{0};
};

// ---- A peer's register request where the own registration listens ----------------------------

enum class Visit {
    kOwnPortThenListening, // datagrams: to the registration's port, then the same to the listening port
    kOwnPortThenSilent,    // datagrams: to the registration's port, then nothing for longer than a time-out
    kOnTheStreamAccepted,  // stream: the registrar's request on the registration's stream, accepted, then silent
    kOnTheStreamRefused,   // stream: the same, refused
};

using VisitRow = Row<Visit>;

const VisitRow kVisits[] = {
    {"UdpOwnPortThenListeningPort", CQDGeneral::kTransportUdp, Visit::kOwnPortThenListening},
    {"UdpOwnPortThenSilent", CQDGeneral::kTransportUdp, Visit::kOwnPortThenSilent},
    {"TcpOnTheStreamAcceptedThenSilent", CQDGeneral::kTransportTcp, Visit::kOnTheStreamAccepted},
    {"TcpOnTheStreamRefused", CQDGeneral::kTransportTcp, Visit::kOnTheStreamRefused},
};

class OwnPortVisit : public RegisterAttempt, public ::testing::WithParamInterface<VisitRow> {};

// No peer's request takes, shares or closes the socket of the instance's
// own registration: it stays registered, its host hears nothing of it, and
// its keep-alives go on reaching the registrar.
TEST_P(OwnPortVisit, LeavesTheOwnRegistrationRegistered) {
    const VisitRow row = GetParam();
    Start(row.mode, 200, 3, 1000);
    events.SetAnswer([&](QD_EventRecord& e) -> uint32_t {
        const bool refuse = row.what == Visit::kOnTheStreamRefused && e.head.eventClass == QD_EVENT_REGISTER_REQUEST;
        return refuse ? static_cast<uint32_t>(QD_RESULT_REFUSED) : 0u;
    });
    Registrar registrar(row.mode);
    const uint32_t connId = RegisterAndAccept(registrar);
    ASSERT_FALSE(HasFailure());
    WatchConnection(connId);
    const uint16_t ownPort = Conn(connId)->m_nLocalPort.load();

    ScriptedPeer visitor;
    SeenEvent asked{};
    switch (row.what) {
        case Visit::kOwnPortThenListening:
            visitor.SendTo(ownPort, DeviceRegisterRequest("X1"));
            visitor.SendTo(port, DeviceRegisterRequest("X1"));
            // The listening port serves it as any device.
            ASSERT_TRUE(events.Wait(QD_EVENT_REGISTER_REQUEST, &asked));
            EXPECT_EQ(WordAt(visitor.Receive(), 28) >> 16, 200u);
            break;
        case Visit::kOwnPortThenSilent:
            visitor.SendTo(ownPort, DeviceRegisterRequest("X1"));
            break;
        case Visit::kOnTheStreamAccepted:
        case Visit::kOnTheStreamRefused:
            registrar.Answer(DeviceRegisterRequest("X1"));
            ASSERT_TRUE(events.Wait(QD_EVENT_REGISTER_REQUEST, &asked));
            break;
    }
    EXPECT_NE(asked.connId, connId);
    // Longer than three missed keep-alives, and than a visitor's time-out.
    AnswerKeepAlives(registrar, 8);
    if (row.what == Visit::kOnTheStreamAccepted) {
        // It kept no keep-alive, so its registration has ended by itself.
        SeenEvent lost{};
        ASSERT_TRUE(events.Wait(QD_EVENT_CONNECTION, &lost, QD_CONNECTION_KEEPALIVE_TIMEOUT));
        EXPECT_EQ(lost.connId, asked.connId);
    }
    EXPECT_EQ(Conn(connId)->m_nStatus.load(), CQDConnUser::kRegistered);
    EXPECT_EQ(m_heardOfOwn.load(), 0);
    if (row.mode == CQDGeneral::kTransportUdp) {
        EXPECT_TRUE(visitor.Receive(0).empty()) << "the own port answered";
    }
}

INSTANTIATE_TEST_SUITE_P(Visits, OwnPortVisit, ::testing::ValuesIn(kVisits), RowName<Visit>);

// ---- Host threads at once --------------------------------------------------------------------

class RegisterAtOnce : public RegisterAttempt, public ::testing::WithParamInterface<uint32_t> {};

// Starting an attempt is one step, whoever calls: of threads that register
// to one registrar at the same moment, one starts and the others find its
// attempt under the same id, and no socket is left behind.
TEST_P(RegisterAtOnce, OneThreadStartsAndTheOthersFindItsAttempt) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 25;
    Start(GetParam(), 60000, 3, 60000);
    Registrar registrar(GetParam());
    info = Record(registrar.Port());
    ASSERT_EQ(stack.SetLocalInfo(&info), 0u);
    const std::size_t listedBefore = CQDStackProbe::ListedSockets(stack);
    for (int round = 0; round < kRounds && !HasFailure(); ++round) {
        SCOPED_TRACE(round);
        StartLine line(kThreads);
        uint32_t results[kThreads] = {};
        uint32_t ids[kThreads] = {};
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i) {
            threads.emplace_back([&, i] {
                line.ArriveAndWait();
                results[i] = stack.Register(&ids[i], &info);
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        int started = 0;
        for (int i = 0; i < kThreads; ++i) {
            if (results[i] == 0) {
                ++started;
            } else {
                EXPECT_TRUE(results[i] == QD_ERR_CONNECTING || results[i] == QD_ERR_CONNECTED) << results[i];
            }
            EXPECT_EQ(ids[i], ids[0]);
        }
        EXPECT_EQ(started, 1);
        EXPECT_EQ(CQDStackProbe::ListedSockets(stack), listedBefore + 1);
        EXPECT_EQ(WordAt(registrar.Next(true), 8), kRegisterCode);
        ASSERT_EQ(stack.ReleaseRegister(ids[0]), 0u);
        EXPECT_EQ(CQDStackProbe::ListedSockets(stack), listedBefore);
    }
}

INSTANTIATE_TEST_SUITE_P(Transports, RegisterAtOnce, kTransports, TransportName);

// A host that answers the loss of its registration with a retry, and from
// the same event releases it and registers anew: its attempt stands, and
// the instance's own retry yields to it.
enum class Loss { kKeepAlivesUnanswered, kStreamEnds };

using LossRow = Row<Loss>;

const LossRow kLosses[] = {
    {"UdpKeepAlivesUnanswered", CQDGeneral::kTransportUdp, Loss::kKeepAlivesUnanswered},
    {"TcpKeepAlivesUnanswered", CQDGeneral::kTransportTcp, Loss::kKeepAlivesUnanswered},
    {"TcpStreamEnds", CQDGeneral::kTransportTcp, Loss::kStreamEnds},
};

class RegisterFromTheLoss : public RegisterAttempt, public ::testing::WithParamInterface<LossRow> {};

TEST_P(RegisterFromTheLoss, StandsAgainstTheRetry) {
    const LossRow& row = GetParam();
    Start(row.mode, 200, 1, 60000);
    Registrar registrar(row.mode);
    uint32_t connId = 0;
    BeginRegister(registrar.Port(), &connId);
    uint32_t released = ~0u;
    uint32_t again = ~0u;
    uint32_t againId = 0;
    events.SetAnswer([&](QD_EventRecord& e) -> uint32_t {
        if (e.head.eventClass != QD_EVENT_CONNECTION) return 0;
        released = stack.UnRegister(connId);
        again = stack.Register(&againId, &info);
        return QD_ANSWER_RETRY;
    });
    const std::size_t listed = CQDStackProbe::ListedSockets(stack);
    const Bytes first = registrar.NextOf(kRegisterCode, true);
    // The registrar answers, and then lets the keep-alives go unanswered or
    // ends the stream.
    registrar.Answer(RegisterAnswer(WordAt(first, 20), kToken, 200));
    EXPECT_EQ(NextResult(connId), QD_RESULT_OK);
    if (row.what == Loss::kStreamEnds) registrar.Close();
    const Bytes request = registrar.NextOf(kRegisterCode, true);
    ASSERT_TRUE(
        events.Wait(QD_EVENT_CONNECTION, nullptr,
                    row.what == Loss::kStreamEnds ? QD_CONNECTION_DISCONNECTED : QD_CONNECTION_KEEPALIVE_TIMEOUT));
    EXPECT_EQ(released, QD_ERR_STATUS); // not connected any more: released
    ASSERT_EQ(again, 0u);
    events.SetAnswer([](QD_EventRecord&) { return 0u; });
    registrar.Answer(RegisterAnswer(WordAt(request, 20), kToken, 200));
    EXPECT_EQ(NextResult(againId), QD_RESULT_OK);
    // Only keep-alives follow, on the new attempt's socket: no retry of the
    // instance's own, which over a stream would list a socket more.
    const Bytes next = registrar.Next(false);
    ASSERT_GE(next.size(), 32u);
    EXPECT_EQ(WordAt(next, 8), kKeepAliveCode);
    registrar.Answer(Message(0x35340204, WordAt(next, 20), 0, 200, ""));
    EXPECT_EQ(CQDStackProbe::ListedSockets(stack), listed);
    EXPECT_EQ(Conn(againId)->m_nStatus.load(), CQDConnUser::kRegistered);
}

INSTANTIATE_TEST_SUITE_P(Losses, RegisterFromTheLoss, ::testing::ValuesIn(kLosses), RowName<Loss>);

// A registrar that asks this instance to unregister, and a host that, from
// that event, unregisters and registers anew: the new attempt stands, and
// the accepted request resets nothing of it.
class UnregisterRequested : public RegisterAttempt, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(UnregisterRequested, ARegistrationMadeFromItsEventStands) {
    const bool tcp = GetParam() == CQDGeneral::kTransportTcp;
    Start(GetParam(), 60000, 3, 60000);
    Registrar registrar(GetParam());
    const uint32_t connId = RegisterAndAccept(registrar);
    ASSERT_FALSE(HasFailure());
    std::atomic<uint32_t> again{~0u};
    std::atomic<uint32_t> againId{0};
    events.SetAnswer([&](QD_EventRecord& e) -> uint32_t {
        if (e.head.eventClass != QD_EVENT_UNREGISTER || e.unregister.kind != QD_UNREGISTER_REQUEST) return 0;
        stack.UnRegister(connId);
        uint32_t id = 0;
        again.store(stack.Register(&id, &info));
        againId.store(id);
        return 0;
    });
    registrar.Answer(Message(0x35340205, 9, kToken, 0, ""));
    // Over a stream the new attempt comes on a stream of its own.
    Bytes request = registrar.Next(tcp);
    while (request.size() >= 32 && WordAt(request, 8) != kRegisterCode)
        request = registrar.Next(false);
    ASSERT_GE(request.size(), 32u) << "no new request";
    registrar.Answer(RegisterAnswer(WordAt(request, 20), kToken, 200));
    SeenEvent outcome{};
    ASSERT_TRUE(events.Wait(QD_EVENT_REGISTER_RESULT, &outcome)) << "the new attempt was undone";
    EXPECT_EQ(outcome.record.registerResult.result, QD_RESULT_OK);
    EXPECT_EQ(again.load(), 0u);
    EXPECT_EQ(outcome.connId, againId.load());
    ASSERT_NE(Conn(againId.load()), nullptr);
    EXPECT_EQ(Conn(againId.load())->m_nStatus.load(), CQDConnUser::kRegistered);
}

INSTANTIATE_TEST_SUITE_P(Transports, UnregisterRequested, kTransports, TransportName);

// ---- QD_Register from inside the event of the last attempt ----------------------------------

enum class Ending {
    kRefused,
    kRefusedAndRetry,
    kTimedOut,
    kChallengeUnanswered,
    kChallengeLeftToTheInstance, // the host answers 0: the instance would answer the challenge
};

using EndingRow = Row<Ending>;

const EndingRow kEndings[] = {
    {"UdpRefused", CQDGeneral::kTransportUdp, Ending::kRefused},
    {"UdpRefusedAndRetry", CQDGeneral::kTransportUdp, Ending::kRefusedAndRetry},
    {"UdpTimedOut", CQDGeneral::kTransportUdp, Ending::kTimedOut},
    {"UdpChallengeUnanswered", CQDGeneral::kTransportUdp, Ending::kChallengeUnanswered},
    {"UdpChallengeLeftToTheInstance", CQDGeneral::kTransportUdp, Ending::kChallengeLeftToTheInstance},
    {"TcpRefused", CQDGeneral::kTransportTcp, Ending::kRefused},
    {"TcpRefusedAndRetry", CQDGeneral::kTransportTcp, Ending::kRefusedAndRetry},
    {"TcpTimedOut", CQDGeneral::kTransportTcp, Ending::kTimedOut},
    {"TcpChallengeUnanswered", CQDGeneral::kTransportTcp, Ending::kChallengeUnanswered},
    {"TcpChallengeLeftToTheInstance", CQDGeneral::kTransportTcp, Ending::kChallengeLeftToTheInstance},
};

class RegisterFromTheEvent : public RegisterAttempt, public ::testing::WithParamInterface<EndingRow> {};

// A host registers again from the event that tells it how its attempt
// ended, as a host does first: the call starts an attempt, which the end
// of the last one leaves alone, and its outcome reaches the host.
TEST_P(RegisterFromTheEvent, StartsAnAttemptThatRegisters) {
    const EndingRow row = GetParam();
    Start(row.mode, 200, 3, 1000);
    Registrar registrar(row.mode);
    info = Record(registrar.Port());
    ASSERT_EQ(stack.SetLocalInfo(&info), 0u);
    std::atomic<bool> called{false};
    uint32_t againResult = ~0u;
    uint32_t againId = 0;
    events.SetAnswer([&](QD_EventRecord& e) -> uint32_t {
        if (e.head.eventClass != QD_EVENT_REGISTER_RESULT || e.registerResult.result == QD_RESULT_OK) return 0;
        if (called.exchange(true)) return kLeaveIdle;
        againResult = stack.Register(&againId, &info);
        if (row.what == Ending::kChallengeLeftToTheInstance) return 0u;
        return row.what == Ending::kRefusedAndRetry ? QD_ANSWER_RETRY : kLeaveIdle;
    });
    uint32_t connId = 0;
    ASSERT_EQ(stack.Register(&connId, &info), 0u);
    const Bytes first = registrar.NextOf(kRegisterCode, true);
    const uint32_t cseq = WordAt(first, 20);
    switch (row.what) {
        case Ending::kRefused:
        case Ending::kRefusedAndRetry:
            registrar.Answer(RegisterAnswer(cseq, 0, 801));
            break;
        case Ending::kTimedOut:
            break;
        case Ending::kChallengeUnanswered:
        case Ending::kChallengeLeftToTheInstance:
            registrar.Answer(RegisterAnswer(cseq, 0, 808, "<seed>abc</seed>"));
            break;
    }
    SeenEvent ended{};
    ASSERT_TRUE(events.Wait(QD_EVENT_REGISTER_RESULT, &ended));
    EXPECT_EQ(ended.connId, connId);
    ASSERT_EQ(againResult, 0u);
    EXPECT_NE(againId, 0u);

    // The new attempt's request, with the password the host gave; a
    // challenge of the attempt it replaced is answered by no one.
    const Bytes again = registrar.NextOf(kRegisterCode, true);
    ASSERT_GE(again.size(), 32u) << "the new attempt was undone";
    EXPECT_EQ(again, RegisterRequest(WordAt(again, 20), "secret", 200));
    registrar.Answer(RegisterAnswer(WordAt(again, 20), kToken, 200));
    EXPECT_EQ(NextResult(againId), QD_RESULT_OK);
    AnswerKeepAlives(registrar, 3);
    ASSERT_NE(Conn(againId), nullptr);
    EXPECT_EQ(Conn(againId)->m_nStatus.load(), CQDConnUser::kRegistered);
    EXPECT_EQ(events.Count(QD_EVENT_REGISTER_RESULT), 0u) << "the old attempt went on";
}

INSTANTIATE_TEST_SUITE_P(Endings, RegisterFromTheEvent, ::testing::ValuesIn(kEndings), RowName<Ending>);

// ---- Releasing and registering again ------------------------------------------------------

enum class Failure { kRefused, kLostAndNotRetried };

using FailureRow = Row<Failure>;

const FailureRow kFailures[] = {
    {"UdpRefused", CQDGeneral::kTransportUdp, Failure::kRefused},
    {"UdpLostNotRetried", CQDGeneral::kTransportUdp, Failure::kLostAndNotRetried},
    {"TcpRefused", CQDGeneral::kTransportTcp, Failure::kRefused},
    {"TcpLostNotRetried", CQDGeneral::kTransportTcp, Failure::kLostAndNotRetried},
};

class ReleaseAndRegisterAgain : public RegisterAttempt, public ::testing::WithParamInterface<FailureRow> {};

// The own registration keeps its peer through every reset: a host that
// releases after each failure and registers again finds the same
// connection, and the list does not grow.
TEST_P(ReleaseAndRegisterAgain, FindsTheSameConnection) {
    const FailureRow& row = GetParam();
    Start(row.mode, 50, 1, 60000);
    events.SetAnswer([](QD_EventRecord&) { return kLeaveIdle; });
    Registrar registrar(row.mode);
    uint32_t connId = 0;
    BeginRegister(registrar.Port(), &connId);
    CQDConnUser* const own = Conn(connId);
    const std::size_t connections = stack.ConnectionCount();
    for (int cycle = 0; cycle < 3 && !HasFailure(); ++cycle) {
        SCOPED_TRACE(cycle);
        // Over a stream each attempt comes on a stream of its own.
        const Bytes request = registrar.NextOf(kRegisterCode, true);
        if (row.what == Failure::kRefused) {
            registrar.Answer(RegisterAnswer(WordAt(request, 20), 0, 801));
            EXPECT_EQ(NextResult(connId), QD_RESULT_REFUSED);
        } else {
            registrar.Answer(RegisterAnswer(WordAt(request, 20), kToken, 200));
            EXPECT_EQ(NextResult(connId), QD_RESULT_OK);
            ASSERT_TRUE(events.Wait(QD_EVENT_CONNECTION, nullptr, QD_CONNECTION_KEEPALIVE_TIMEOUT));
        }
        ASSERT_TRUE(Eventually([&] { return IsIdle(connId); }));
        stack.UnRegister(connId);
        ASSERT_EQ(stack.Register(&connId, &info), 0u);
        EXPECT_EQ(Conn(connId), own);
        EXPECT_EQ(stack.ConnectionCount(), connections);
    }
}

INSTANTIATE_TEST_SUITE_P(Failures, ReleaseAndRegisterAgain, ::testing::ValuesIn(kFailures), RowName<Failure>);

} // namespace
} // namespace qds::stack::test
