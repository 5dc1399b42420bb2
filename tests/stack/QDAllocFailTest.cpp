// Allocation failure through the exported interface and on the library's
// threads: a call gives 0 or QD_ERR_NO_MEMORY and leaves nothing half-made;
// a thread that cannot allocate drops what it was handling and goes on.
//
// The test binary replaces the global operator new. It fails only while
// armed: on the calling thread at the k-th allocation, on an instance's
// network thread at the k-th from when the test hands it the count, or on
// every thread but the test's own, so that the test's own bookkeeping never
// fails.
#include <gtest/gtest.h>
#include <qds/QDApi.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "QDGeneral.h"
#include "stack/ConnUserClientSupport.h"
#include "stack/ConnUserTestSupport.h"
#include "stack/QDStack.h"
#include "stack/StackProbe.h"

namespace {

thread_local long t_failAt = 0;      // > 0: the allocation that fails, counted down on this thread
thread_local long t_armedIn = 0;     // the arming round that set t_failAt
thread_local bool t_spared = false;  // never failed by the other-threads mode
thread_local bool t_network = false; // an instance's network thread, counted by g_networkFailAt
std::atomic<bool> g_failOthers{false};
std::atomic<long> g_failed{0};
std::atomic<long> g_round{0};         // a new round disarms every thread armed before it
std::atomic<long> g_networkFailAt{0}; // > 0: the allocation that fails, counted down on the network thread

// Arms this thread to fail its k-th allocation from now on (0 disarms).
void ArmThisThread(long k) {
    t_failAt = k;
    t_armedIn = g_round.load();
}

bool FailThisOne() {
    if (t_network && g_networkFailAt.load(std::memory_order_relaxed) > 0) {
        if (g_networkFailAt.fetch_sub(1) != 1) return false;
        g_failed.fetch_add(1);
        return true;
    }
    if (t_failAt > 0 && t_armedIn != g_round.load(std::memory_order_relaxed)) t_failAt = 0;
    if (t_failAt > 0) {
        if (--t_failAt != 0) return false;
        g_failed.fetch_add(1);
        return true;
    }
    if (g_failOthers.load(std::memory_order_relaxed) && !t_spared) {
        g_failed.fetch_add(1);
        return true;
    }
    return false;
}

void* Allocate(std::size_t size) {
    if (FailThisOne()) return nullptr;
    return std::malloc(size == 0 ? 1 : size);
}

// Out of line, so that an optimiser that inlines a delete into a
// new-expression does not take the pair for a mismatch.
[[gnu::noinline]] void Release(void* p) {
    std::free(p);
}

} // namespace

void* operator new(std::size_t size) {
    if (void* p = Allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    if (void* p = Allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size);
}
void operator delete(void* p) noexcept {
    Release(p);
}
void operator delete[](void* p) noexcept {
    Release(p);
}
void operator delete(void* p, std::size_t) noexcept {
    Release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    Release(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    Release(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    Release(p);
}

namespace qds::stack::test {
namespace {

// Fails the k-th allocation of this thread within its scope; Failed()
// tells whether it came to that.
class FailNth {
public:
    explicit FailNth(long k) : m_before(g_failed.load()) { ArmThisThread(k); }
    ~FailNth() { ArmThisThread(0); }
    FailNth(const FailNth&) = delete;
    FailNth& operator=(const FailNth&) = delete;
    bool Failed() const { return g_failed.load() != m_before; }

private:
    long m_before;
};

// The test's own thread is spared; what it makes fails only when it asks.
class AllocFail : public ExportedRegistrar {
protected:
    void SetUp() override {
        t_spared = true;
        ExportedRegistrar::SetUp();
    }
    void TearDown() override {
        g_failOthers.store(false);
        ExportedRegistrar::TearDown();
    }
};

// A connect as a system makes it that completes one at once: it returns
// once the stream is connected.
net::ConnectStatus ConnectAtOnce(net::SocketHandle socket, const net::SockAddr& to) {
    const net::ConnectStatus status = net::Connect(socket, to);
    if (status != net::ConnectStatus::kInProgress) return status;
    const bool connected = net::WaitWritable(socket, 10000) == 1 && net::ConnectResult(socket) == 0;
    return connected ? net::ConnectStatus::kConnected : net::ConnectStatus::kFailed;
}

// A second instance, over TCP, registering to a registrar on a stream. The
// connect completes later on loopback, and then the request goes out from
// the network thread: a call's k-th allocation is counted on the calling
// thread first, then on the network thread from the completion on, which
// waits for the connection's attempt lock until the count left is handed
// to it. Or the connect completes at once, and the request goes out from
// the calling thread. The connection is made once beforehand, so that the
// lock stands.
class StreamRegistration {
public:
    explicit StreamRegistration(bool connectsAtOnce = false) {
        CQDGeneral::Instance()->SetTransportMode(CQDGeneral::kTransportTcp);
        QD_LocalInfo local{};
        local.callback = &EventLog::Callback;
        local.userContext = &m_events;
        const uint32_t created = QD_CreateInstance(&local, &m_instance);
        CQDGeneral::Instance()->SetTransportMode(CQDGeneral::kTransportUdp);
        EXPECT_EQ(created, 0u);
        m_stack = CQDGeneral::Instance()->Find(m_instance);
        // The network thread makes itself known by the refused connect it
        // reports, which also leaves its poll records as long as a step needs.
        m_events.SetWatch([](const SeenEvent& e) {
            if (e.record.head.eventClass == QD_EVENT_REGISTER_RESULT &&
                e.record.registerResult.result == QD_RESULT_SEND_FAILED)
                t_network = true;
        });
        StreamListener refusing(false);
        const QD_RegisterInfo refused = RegistrarToRegistrar(refusing.Port());
        uint32_t connId = 0;
        EXPECT_EQ(QD_Register(m_instance, &connId, &refused), 0u);
        EXPECT_TRUE(m_events.Wait(QD_EVENT_REGISTER_RESULT, nullptr));
        if (connectsAtOnce) CQDStackProbe::SetConnect(*m_stack, &ConnectAtOnce);
        m_record = RegistrarToRegistrar(m_registrar.Port());
        EXPECT_EQ(Register(), 0u);
        EXPECT_TRUE(m_sent);
        m_conn = m_stack->FindConnById(m_connId);
        EXPECT_NE(m_conn, nullptr);
        Release();
    }
    ~StreamRegistration() { QD_ReleaseInstance(m_instance); }
    StreamRegistration(const StreamRegistration&) = delete;
    StreamRegistration& operator=(const StreamRegistration&) = delete;

    // The call, under the caller's FailNth. It returns once the request has
    // reached the registrar or the host has heard how the attempt ended.
    uint32_t Register() {
        m_sockets = CQDStackProbe::ListedSockets(*m_stack);
        m_timers = m_stack->m_TimerQueue.Count();
        const std::size_t heard = m_events.Count(QD_EVENT_REGISTER_RESULT);
        uint32_t result = 0;
        auto call = [&] {
            result = QD_Register(m_instance, &m_connId, &m_record);
            g_networkFailAt.store(t_failAt);
            ArmThisThread(0);
        };
        if (m_conn != nullptr) {
            CQDStackProbe::WithAttemptHeld(*m_conn, call);
        } else {
            call();
        }
        m_sent = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (result == 0 && !m_sent && m_events.Count(QD_EVENT_REGISTER_RESULT) == heard &&
               std::chrono::steady_clock::now() < deadline) {
            // Streams of earlier attempts, closed before they were accepted,
            // end with nothing on them.
            if (StreamLink link = m_registrar.Accept(0); link.Valid()) m_links.push_back(std::move(link));
            for (StreamLink& link : m_links)
                m_sent = m_sent || link.Read(5).size() >= 32;
        }
        g_networkFailAt.store(0);
        EXPECT_TRUE(result != 0 || m_sent || m_events.Count(QD_EVENT_REGISTER_RESULT) > heard)
            << "neither a request nor an outcome";
        return result;
    }

    // After a call whose request did not go out: the connection is as idle
    // as before, with no socket and no timer of its own, and a register to
    // the same peer starts.
    void ExpectLeftIdle() {
        EXPECT_TRUE(Eventually([&] { return CQDStackProbe::ListedSockets(*m_stack) == m_sockets; }))
            << "a socket left open";
        EXPECT_EQ(m_stack->m_TimerQueue.Count(), m_timers) << "a timer left armed";
        ASSERT_EQ(Register(), 0u) << "a later register did not start";
        EXPECT_TRUE(m_sent);
        Release();
    }

    // After a call that succeeded.
    void Undo() {
        if (!m_sent) {
            ExpectLeftIdle();
            return;
        }
        Release();
    }

private:
    void Release() {
        EXPECT_EQ(m_stack->ReleaseRegister(m_connId), 0u);
        m_links.clear();
    }

    EventLog m_events;
    uint32_t m_instance = 0;
    std::shared_ptr<CQDStack> m_stack;
    StreamListener m_registrar;
    QD_RegisterInfo m_record{};
    uint32_t m_connId = 0;
    CQDConnUser* m_conn = nullptr; // the registration's connection, once made
    bool m_sent = false;
    std::size_t m_sockets = 0;
    uint32_t m_timers = 0;
    std::vector<StreamLink> m_links;
};

// Every export is called with its first, second, ... allocation failing
// until a call meets no failure. A call that fails sends nothing and leaves
// no pending request behind: exactly the requests that were sent time out.
TEST_F(AllocFail, ExportsFailCleanlyAndLeaveNothingHalfMade) {
    QD_MgsDeviceControlReq control{};
    QD_MgsInfoPushReq push{};
    QD_LocalInfo local{};
    local.callback = &EventLog::Callback;
    local.userContext = &events;
    uint32_t created = 0;
    uint32_t seq = 0;
    // This instance registers to the device as to a registrar: a
    // connection of its own, filed before its request goes out.
    const QD_RegisterInfo toDevice = RegistrarToRegistrar(device.Port());
    uint32_t registration = 0;
    const std::shared_ptr<CQDStack> stack = CQDGeneral::Instance()->Find(instance);
    StreamRegistration overStream;
    StreamRegistration connectedAtOnce(true);
    struct Case {
        const char* name;
        std::function<uint32_t()> call;
        uint32_t timeoutClass;      // of a request to the device, which times out later; 0: none
        std::function<void()> undo; // after a call that succeeded
        bool storesNoMemory = true; // in the last-error word
        bool sendsToDevice = false; // a request that the undo ends before it could time out
        // For a row on an instance of its own: checks that a call that gave
        // an error left that instance as it was, in place of the checks of
        // the device and of the registrar's sockets.
        std::function<void()> leftAsItWas = nullptr;
    } cases[] = {
        {"CreateInstance", [&] { return QD_CreateInstance(&local, &created); }, 0,
         [&] { EXPECT_EQ(QD_ReleaseInstance(created), 0u); }, false},
        {"MCastServiceStart", [&] { return QD_MCastServiceStart(); }, 0, [] { QD_MCastServiceStop(); }, false},
        {"AlarmIOQuery", [&] { return QD_AlarmIOQuery(instance, connId, &seq); }, 9, [] {}},
        {"SH_DeviceControl", [&] { return QD_SH_DeviceControl(instance, connId, &seq, &control); }, 201, [] {}},
        {"InfoPush", [&] { return QD_InfoPush(instance, connId, &seq, &push); }, 202, [] {}},
        {"GetRegisterIP",
         [&] {
             QD_RegisterIP ip{};
             return QD_GetRegisterIP(instance, connId, &ip);
         },
         0, [] {}},
        {"Register", [&] { return QD_Register(instance, &registration, &toDevice); }, 0,
         [&] { EXPECT_EQ(stack->ReleaseRegister(registration), 0u); }, true, true},
        {"RegisterOverAStream", [&] { return overStream.Register(); }, 0, [&] { overStream.Undo(); }, true, false,
         [&] { overStream.ExpectLeftIdle(); }},
        {"RegisterOverAStreamConnectedAtOnce", [&] { return connectedAtOnce.Register(); }, 0,
         [&] { connectedAtOnce.Undo(); }, true, false, [&] { connectedAtOnce.ExpectLeftIdle(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool sends = c.timeoutClass != 0 || c.sendsToDevice;
        int sent = 0;
        bool clean = false;
        for (long k = 1; k < 10000 && !clean; ++k) {
            uint32_t result;
            bool failed;
            const std::size_t sockets = CQDStackProbe::ListedSockets(*stack);
            {
                FailNth fail(k);
                result = c.call();
                failed = fail.Failed();
            }
            clean = !failed;
            if (clean) {
                ASSERT_EQ(result, 0u);
            } else if (result == QD_ERR_NO_MEMORY || result == QD_ERR_ADD_FAILED || result == QD_ERR_SOCKET ||
                       (c.leftAsItWas && result == QD_ERR_REGISTER_START)) {
                // Out of memory, or, inside a request, the codes its own
                // failures give: no pending entry, or no message sent; over
                // a stream, also a connect that could not start.
                if (result == QD_ERR_NO_MEMORY) {
                    if (c.storesNoMemory) {
                        EXPECT_EQ(QD_GetLastError(), QD_ERR_NO_MEMORY);
                    }
                } else {
                    EXPECT_TRUE(sends || c.leftAsItWas) << result;
                }
                if (c.leftAsItWas) {
                    SCOPED_TRACE(k);
                    c.leftAsItWas();
                    continue;
                }
                if (sends) {
                    EXPECT_TRUE(device.Receive(20).empty()) << "k=" << k;
                }
                EXPECT_EQ(CQDStackProbe::ListedSockets(*stack), sockets) << "a socket left open, k=" << k;
                continue;
            } else {
                ASSERT_EQ(result, 0u) << "k=" << k;
            }
            if (sends) {
                EXPECT_GE(device.Receive().size(), 32u) << "k=" << k;
            }
            if (c.timeoutClass != 0) ++sent;
            SCOPED_TRACE(k);
            c.undo();
        }
        EXPECT_TRUE(clean);
        for (int i = 0; i < sent; ++i) {
            SeenEvent timeout{};
            EXPECT_TRUE(events.Wait(c.timeoutClass, &timeout));
        }
    }
    // Nothing else comes: no time-out for a request that was never sent.
    EXPECT_TRUE(device.Receive(300).empty());
    EXPECT_EQ(events.Count(), 0u);
    // And the stack works on.
    ASSERT_EQ(QD_AlarmIOQuery(instance, connId, &seq), 0u);
    EXPECT_GE(device.Receive().size(), 32u);
}

// While every allocation of the library's threads fails, what comes in is
// dropped; afterwards the same threads answer again.
TEST_F(AllocFail, RegistrarDropsWhileItsThreadsFailThenAnswers) {
    g_failOthers.store(true);
    const long before = g_failed.load();
    uint32_t dropped = 0;
    EXPECT_FALSE(RegisterConsole("C2", &dropped, 300));
    EXPECT_FALSE(RegisterConsole("C3", &dropped, 300));
    g_failOthers.store(false);
    EXPECT_GT(g_failed.load(), before);
    uint32_t again = 0;
    EXPECT_TRUE(RegisterConsole("C4", &again));
    EXPECT_NE(again, connId);
    uint32_t seq = 0;
    ASSERT_EQ(QD_AlarmIOQuery(instance, again, &seq), 0u);
    EXPECT_GE(device.Receive().size(), 32u);
}

// An instance whose receive thread runs out of memory at its k-th
// allocation from a registered device's keep-alive on, for k = 1, 2, ...
// until a registration that follows meets no failure. The host accepts
// everything (unless told to refuse) and counts without allocating, so that
// only the library's allocations are counted.
class AllocFailRegistration : public ::testing::Test {
protected:
    static uint32_t Callback(uint32_t, uint32_t, uint32_t, QD_EventRecord* record, void* context) {
        auto* self = static_cast<AllocFailRegistration*>(context);
        if (record->head.eventClass == QD_EVENT_KEEPALIVE) {
            self->keepAlives.fetch_add(1);
            ArmThisThread(self->armAt.load());
        } else if (record->head.eventClass == QD_EVENT_CONNECTION) {
            // On the timer thread: the failure comes in what follows the
            // loss, and the host asks for another registration.
            ArmThisThread(self->lossArmAt.load());
            self->losses.fetch_add(1);
            return QD_ANSWER_RETRY;
        } else if (record->head.eventClass == QD_EVENT_REGISTER_RESULT) {
            self->lastResult.store(record->registerResult.result);
            self->results.fetch_add(1);
        } else if (record->head.eventClass == QD_EVENT_REGISTER_REQUEST && self->refuse.load()) {
            return static_cast<uint32_t>(QD_RESULT_REFUSED);
        }
        return 0;
    }

    void Start(uint32_t mode) {
        t_spared = true;
        ASSERT_EQ(net::StartSockets(), 0);
        stack.SetTransportMode(mode);
        QD_LocalInfo local{};
        local.callback = &Callback;
        local.userContext = this;
        ASSERT_EQ(stack.InitStack(&local), 0u);
        port = stack.BoundPort();
        // No device is lost meanwhile; an unanswered registration ends soon.
        const QD_KeepAliveInfo timing{600000, 3, 200};
        ASSERT_EQ(stack.SetKeepAliveInfo(&timing), 0u);
        started = true;
        // The device whose keep-alives arm the failure.
        arming.emplace(mode);
        arming->SendTo(port, DeviceRegisterRequest("A1"));
        armingToken = WordAt(arming->Receive(), 24);
        // Its outcome may reach the host after its answer reached it: the
        // counts of outcomes start once it has, so that they count only
        // the registrations this instance makes.
        ASSERT_TRUE(Eventually([&] { return results.load() == 1; }));
    }
    void TearDown() override {
        if (!started) return;
        stack.UnInitStack();
        net::StopSockets();
    }

    // The device's keep-alive arms the failure at allocation k (0 disarms),
    // once its event has been seen.
    void Arm(long k) {
        armAt.store(k);
        const int seen = keepAlives.load();
        arming->SendTo(port, DeviceKeepAlive(static_cast<uint32_t>(k + 2), armingToken));
        ASSERT_TRUE(Eventually([&] { return keepAlives.load() > seen; }));
    }

    // step(k, failed) for k = 1, 2, ..., each after arming the failure at
    // allocation k, until a step finds that its failure has not come
    // (failed() false, which the step returns); then disarmed.
    template <class Step>
    void Sweep(Step step) {
        bool clean = false;
        for (long k = 1; k < 5000 && !clean; ++k) {
            SCOPED_TRACE(k);
            const long before = g_failed.load();
            Arm(k);
            if (HasFatalFailure()) return;
            clean = step(k, [before] { return g_failed.load() != before; });
            if (HasFatalFailure()) return;
        }
        EXPECT_TRUE(clean);
        Arm(0);
    }

    CQDStack stack{1};
    uint16_t port = 0;
    bool started = false;
    std::atomic<long> armAt{0};
    std::atomic<int> keepAlives{0};
    std::atomic<int> results{0};
    std::atomic<int32_t> lastResult{0};
    std::atomic<bool> refuse{false}; // the host refuses devices that register
    std::atomic<long> lossArmAt{0};  // the failure armed when a registration is lost
    std::atomic<int> losses{0};
    std::optional<ScriptedPeer> arming;
    uint32_t armingToken = 0;
};

// A device registers over a stream while memory runs out, and the host
// accepts it or refuses it: however its request ends, its stream is held by
// its registration, back with the instance, or closed; and every token a
// connection holds is filed.
TEST_F(AllocFailRegistration, AStreamAndATokenOutliveNoRegistrationThatRanOutOfMemory) {
    Start(CQDGeneral::kTransportTcp);
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "refused" : "accepted");
        refuse.store(refused);
        Sweep([&](long k, auto failed) {
            StreamLink device = ConnectTo(port);
            CQDStack::SocketHandle socket = net::kInvalidSocket;
            EXPECT_TRUE(Eventually([&] {
                socket = CQDStackProbe::SocketOfPeer(stack, device.LocalPort());
                return socket != net::kInvalidSocket;
            }));
            const std::string id = (refused ? "R" : "P") + std::to_string(k);
            device.Send(DeviceRegisterRequest(id));
            // Two time queries behind the request: each is handled after it,
            // and at most one of them meets the failure. The request has been
            // handled once the second is answered, or the first and the
            // failure has come, or the instance has closed the stream.
            // The instance may close the stream meanwhile: when it cannot
            // file it back for want of memory.
            for (uint32_t cseq = 1; cseq <= 2; ++cseq)
                device.TrySend(DeviceTimeQuery(cseq));
            bool answered[3] = {};
            auto handled = [&] {
                return answered[2] || (answered[1] && failed()) || !CQDStackProbe::Listed(stack, socket);
            };
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!handled() && std::chrono::steady_clock::now() < deadline) {
                const Bytes message = device.Read(50);
                const uint32_t cseq = WordAt(message, 20);
                if (WordAt(message, 8) == kTimeAnswer && (cseq == 1 || cseq == 2)) answered[cseq] = true;
            }
            EXPECT_TRUE(handled());
            const bool clean = !failed();
            const CQDConnUser* conn = stack.FindConnByDeviceId(id.c_str());
            const bool registered = conn != nullptr && conn->m_nStatus.load() == CQDConnUser::kRegistered;
            EXPECT_TRUE(registered || !CQDStackProbe::Listed(stack, socket) || CQDStackProbe::Unowned(stack, socket))
                << "a stream is held with no registration";
            EXPECT_TRUE(CQDStackProbe::TokensFiled(stack));
            if (clean) {
                EXPECT_TRUE(answered[2]);
                EXPECT_EQ(registered, !refused);
            }
            // The step ends once the instance has let go of the stream. A
            // query still unhandled, or the stream's end, then waits ahead
            // of the next arming: what a step leaves behind is never counted
            // in the next one, and each step fails the same allocation on
            // every run.
            device.Close();
            EXPECT_TRUE(Eventually([&] { return !CQDStackProbe::Listed(stack, socket); }));
            return clean;
        });
    }
}

// This instance registers to a registrar while memory runs out: the
// outcome reaches the host, and a token it holds is filed.
TEST_F(AllocFailRegistration, ATokenFromARegistrarIsFiledOrNotHeld) {
    Start(CQDGeneral::kTransportUdp);
    ScriptedPeer registrar;
    const QD_RegisterInfo info = RegistrarToRegistrar(registrar.Port());
    Sweep([&](long k, auto failed) {
        const int seen = results.load();
        const std::size_t listed = CQDStackProbe::ListedSockets(stack);
        uint32_t connId = 0;
        EXPECT_EQ(stack.Register(&connId, &info), 0u);
        const Bytes request = registrar.Receive();
        EXPECT_GE(request.size(), 32u);
        registrar.SendTo(registrar.FromPort(),
                         Message(0x35350202, WordAt(request, 20), 0x5EED0000u + static_cast<uint32_t>(k), 200,
                                 std::string(kXml) + "<qd_msg><header/><content><ret-code>200</ret-code>"
                                                     "</content></qd_msg>"));
        EXPECT_TRUE(Eventually([&] { return results.load() > seen; }));
        const bool clean = !failed();
        const CQDConnUser* conn = stack.FindConnById(connId);
        EXPECT_EQ(lastResult.load() == QD_RESULT_OK, conn != nullptr && conn->m_nSessionToken.load() != 0);
        EXPECT_TRUE(CQDStackProbe::TokensFiled(stack));
        if (clean) {
            EXPECT_EQ(lastResult.load(), QD_RESULT_OK);
        } else if (lastResult.load() == QD_RESULT_FAILED) {
            // An answer that could not be taken up ends the attempt: idle,
            // its socket closed.
            EXPECT_TRUE(Eventually([&] { return CQDStackProbe::ListedSockets(stack) == listed; })) << k;
            EXPECT_TRUE(conn != nullptr && conn->m_nStatus.load() == CQDConnUser::kIdle) << k;
        }
        EXPECT_EQ(stack.ReleaseRegister(connId), 0u);
        while (!registrar.Receive(0).empty()) {
        }
        return clean;
    });
}

// This instance's registration is challenged while the receive thread runs
// out of memory, and the host leaves the answer to the instance: the answer
// reaches the registrar and the registration stands, or the host hears why
// not, and the attempt ends with its socket closed, so that nothing more
// goes out for it.
class AllocFailChallenge : public AllocFailRegistration, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(AllocFailChallenge, IsAnsweredOrTheHostHearsWhyNot) {
    Start(GetParam());
    Registrar registrar(GetParam());
    const QD_RegisterInfo info = RegistrarToRegistrar(registrar.Port());
    Sweep([&](long, auto failed) {
        const std::size_t listed = CQDStackProbe::ListedSockets(stack);
        uint32_t connId = 0;
        EXPECT_EQ(stack.Register(&connId, &info), 0u);
        const CQDConnUser* conn = stack.FindConnById(connId);
        const Bytes request = registrar.Next(true);
        EXPECT_GE(request.size(), 32u);
        const int seen = results.load();
        registrar.Answer(RegisterAnswer(WordAt(request, 20), 0, 808, "<seed>abc</seed>"));
        // The step ends with the registration standing, or with a failure
        // heard and the attempt ended; an answer to the challenge is
        // accepted whenever it comes.
        auto ended = [&] {
            const int32_t last = lastResult.load();
            if (results.load() <= seen || last == QD_RESULT_CHALLENGE) return false;
            return last == QD_RESULT_OK ||
                   (conn->m_nStatus.load() == CQDConnUser::kIdle && CQDStackProbe::ListedSockets(stack) == listed);
        };
        int answers = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!ended() && std::chrono::steady_clock::now() < deadline) {
            const Bytes again = registrar.Next(false, 100);
            if (again.size() < 32) continue;
            ++answers;
            registrar.Answer(RegisterAnswer(WordAt(again, 20), 0x5EED0000u, 200));
        }
        // A step that never ends fails the sweep at once.
        [&] { ASSERT_TRUE(ended()) << "result " << lastResult.load() << " after " << answers << " answers"; }();
        const bool clean = !failed();
        if (clean) {
            EXPECT_EQ(lastResult.load(), QD_RESULT_OK);
            EXPECT_EQ(answers, 1);
        }
        EXPECT_EQ(stack.ReleaseRegister(connId), 0u);
        while (!registrar.Next(false, 0).empty()) {
        }
        return clean;
    });
}

INSTANTIATE_TEST_SUITE_P(Transports, AllocFailChallenge, kTransports, TransportName);

// This instance's registration to a registrar is lost to missed
// keep-alives, and the host asks for another, while the receive thread
// (which runs the timers) fails its k-th allocation from the loss on, for
// k = 1, 2, ... until a step meets no failure. After each step the instance
// has registered again and keeps alive, or the host has heard why not; a
// registration that did not come about sends nothing more.
TEST_F(AllocFailRegistration, ALostRegistrationRegistersAgainOrTheHostHearsWhyNot) {
    Start(CQDGeneral::kTransportUdp);
    constexpr uint32_t kKeepAliveMs = 30;
    ScriptedPeer registrar;
    QD_RegisterInfo info = RegistrarToRegistrar(registrar.Port());
    // An id as long as a connection keeps, which no string holds without
    // allocating: a reset must not need to copy it.
    std::strcpy(info.peerDeviceId, "S1-HALL-REGISTRAR-1");
    uint32_t token = 0x5EED0000u;
    // The next message of that code, passing over others; empty when none
    // comes in time.
    auto nextOf = [&](uint32_t code, int timeoutMs) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < deadline) {
            const Bytes message = registrar.Receive(20);
            if (message.size() >= 32 && WordAt(message, 8) == code) return message;
        }
        return Bytes{};
    };
    // Answers 200 to every register request until the host hears an
    // outcome: a request may have gone out and still count as not sent,
    // or its answer may be dropped, and then another comes or the host
    // hears why not. False when neither comes within 10 s.
    auto registersOrTells = [&](int seenResults) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (results.load() == seenResults && std::chrono::steady_clock::now() < deadline) {
            const Bytes request = nextOf(0x35350201, 20);
            if (request.empty()) continue;
            registrar.SendTo(registrar.FromPort(),
                             Message(0x35350202, WordAt(request, 20), ++token, 200,
                                     std::string(kXml) + "<qd_msg><header/><content><ret-code>200</ret-code>"
                                                         "</content></qd_msg>"));
        }
        return results.load() > seenResults;
    };
    uint32_t connId = 0;
    const int registered = results.load();
    ASSERT_EQ(stack.Register2(&connId, &info, kKeepAliveMs), 0u);
    ASSERT_TRUE(registersOrTells(registered));
    ASSERT_EQ(lastResult.load(), QD_RESULT_OK);

    bool clean = false;
    long steps = 0;
    for (long k = 1; k < 5000 && !clean; ++k) {
        SCOPED_TRACE(k);
        steps = k;
        const long before = g_failed.load();
        const int seenLosses = losses.load();
        const int seenResults = results.load();
        lossArmAt.store(k);
        // The registrar answers no keep-alive until the instance gives up.
        ASSERT_TRUE(Eventually([&] { return losses.load() > seenLosses; }));
        ASSERT_TRUE(registersOrTells(seenResults)) << "no new registration and no word to the host";
        if (lastResult.load() == QD_RESULT_OK) {
            EXPECT_FALSE(nextOf(0x35350203, 10000).empty()) << "no keep-alive after registering again";
            g_round.fetch_add(1);
            clean = g_failed.load() == before;
            continue;
        }
        // Not registered, and the host does not ask again: nothing more
        // goes out for it once what it sent before is read.
        g_round.fetch_add(1);
        EXPECT_NE(g_failed.load(), before);
        while (!registrar.Receive(0).empty()) {
        }
        EXPECT_TRUE(registrar.Receive(5 * kKeepAliveMs).empty());
        const int told = results.load();
        ASSERT_EQ(stack.Register2(&connId, &info, kKeepAliveMs), 0u);
        ASSERT_TRUE(registersOrTells(told));
        ASSERT_EQ(lastResult.load(), QD_RESULT_OK);
    }
    EXPECT_TRUE(clean);
    RecordProperty("steps", std::to_string(steps));
    lossArmAt.store(0);
}

} // namespace
} // namespace qds::stack::test
