// Everything at once against one registrar: host threads send requests to
// registered devices that answer, drop and answer twice; other instances
// register and unregister; whole instances are created and released beside
// them. Every request that was handed a sequence number ends in exactly one
// event, a duplicate answer in none; afterwards every instance releases
// with all its blocks back in its pool, and neither a descriptor nor a
// library thread is left.
#include <gtest/gtest.h>
#include <qds/QDApi.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "QDGeneral.h"
#include "base/QDThread.h"
#include "base/QDTrace.h"
#include "stack/StackTestSupport.h"

namespace qds::stack::test {
namespace {

constexpr int kScale = kSlowRun ? 4 : 1;
constexpr int kDevices = 4;
constexpr int kHostThreads = 4;
constexpr int kRequestsPerThread = 200 / kScale;
// Requests of all host threads that wait for their event: few enough that
// no socket buffer on the way overflows.
constexpr std::size_t kInFlight = kSlowRun ? 16 : 64;
constexpr int kRegisterThreads = 2;
constexpr int kRegisterCycles = 24 / kScale;
constexpr int kInstanceCycles = 40 / kScale;
// Long enough that an answer is never late, short enough that the dropped
// requests end soon.
constexpr uint32_t kRequestTimeoutMs = kSlowRun ? 2000 : 500;
// The scripted devices send no keep-alives: none may fall due in a run.
constexpr uint32_t kKeepAliveMs = 120000;
constexpr auto kDeadline = std::chrono::seconds(30);

// What a scripted device does with a request, chosen by its sequence
// number so that the check knows it too.
enum class Fate { kAnswer, kDrop, kAnswerTwice };
Fate FateOf(uint32_t seq) {
    switch (seq % 7) {
        case 0:
            return Fate::kDrop;
        case 3:
            return Fate::kAnswerTwice;
        default:
            return Fate::kAnswer;
    }
}

// The requests the host threads send: each answer event carries its result
// in a field of its own.
struct RequestKind {
    const char* name;
    uint32_t (*send)(uint32_t instanceId, uint32_t connId, uint32_t* outSeq);
    uint32_t eventClass;
    uint32_t kind;
    int32_t (*result)(const QD_EventRecord& record);
};

int32_t MgsResult(const QD_EventRecord& record) {
    return record.mgsResult.result;
}

const RequestKind kKinds[] = {
    {"SH_DeviceControl",
     [](uint32_t instanceId, uint32_t connId, uint32_t* outSeq) {
         static const QD_MgsDeviceControlReq request{};
         return QD_SH_DeviceControl(instanceId, connId, outSeq, &request);
     },
     QD_EVENT_SMART_HOME, QD_SH_DEVICE_CONTROL_RSP, MgsResult},
    {"WeatherPush",
     [](uint32_t instanceId, uint32_t connId, uint32_t* outSeq) {
         static const QD_MgsWeatherNotifyReq request{};
         return QD_WeatherPush(instanceId, connId, outSeq, &request);
     },
     QD_EVENT_WEATHER_INFO, QD_WEATHER_PUSH_RSP, MgsResult},
    {"AlarmDisArm",
     [](uint32_t instanceId, uint32_t connId, uint32_t* outSeq) {
         static const QD_MgsAlarmDisArmReq request{};
         return QD_AlarmDisArm(instanceId, connId, outSeq, &request);
     },
     QD_EVENT_ALARM, QD_MGS_ALARM_DISARM_RSP, MgsResult},
    {"AlarmIOQuery",
     [](uint32_t instanceId, uint32_t connId, uint32_t* outSeq) { return QD_AlarmIOQuery(instanceId, connId, outSeq); },
     QD_EVENT_ALARM, QD_MGS_ALARM_IO_QUERY_RSP,
     [](const QD_EventRecord& record) { return record.mgsAlarmIOAnswer.answer.result; }},
};

constexpr int32_t kNoResult = INT32_MIN; // an event of no request kind

// Every request handed a sequence number and every event that carried one,
// whichever of the two comes first.
class Ledger {
public:
    struct Sent {
        uint32_t connId;
        const RequestKind* kind;
        bool scripted; // to a scripted device, whose answer follows FateOf
    };
    struct Heard {
        uint32_t connId;
        uint32_t eventClass;
        uint32_t kind;
        int32_t result;
    };

    void AddSent(uint32_t seq, const Sent& sent) {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            if (!m_sent.emplace(seq, sent).second) m_problems.push_back("seq " + std::to_string(seq) + " given twice");
            if (m_heard.count(seq) != 0) ++m_resolved;
        }
        m_wake.notify_all();
    }

    void AddHeard(uint32_t seq, const Heard& heard) {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            std::vector<Heard>& events = m_heard[seq];
            events.push_back(heard);
            if (events.size() == 1 && m_sent.count(seq) != 0) ++m_resolved;
        }
        m_wake.notify_all();
    }

    // Waits until fewer than n requests wait for their event.
    bool WaitOutstandingBelow(std::size_t n) {
        std::unique_lock<std::mutex> hold(m_lock);
        return m_wake.wait_for(hold, kDeadline, [&] { return m_sent.size() - m_resolved < n; });
    }

    std::size_t SentCount() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_sent.size();
    }

    // Everything that does not add up, one line each.
    std::vector<std::string> Problems() {
        std::lock_guard<std::mutex> hold(m_lock);
        std::vector<std::string> problems = m_problems;
        for (const auto& [seq, sent] : m_sent) {
            std::ostringstream line;
            line << sent.kind->name << " seq " << seq << " on " << sent.connId << ": ";
            auto found = m_heard.find(seq);
            if (found == m_heard.end()) {
                problems.push_back(line.str() + "no event");
                continue;
            }
            const std::vector<Heard>& events = found->second;
            const Heard& first = events.front();
            if (events.size() != 1) line << events.size() << " events; ";
            if (first.eventClass != sent.kind->eventClass || first.kind != sent.kind->kind)
                line << "event " << first.eventClass << "/" << first.kind << "; ";
            if (first.connId != sent.connId) line << "event on " << first.connId << "; ";
            const bool dropped = FateOf(seq) == Fate::kDrop;
            if (sent.scripted ? first.result != (dropped ? QD_RESULT_TIMEOUT : QD_RESULT_OK)
                              : first.result != QD_RESULT_OK && first.result != QD_RESULT_TIMEOUT)
                line << "result " << first.result << (dropped ? " for a dropped request" : "") << "; ";
            if (!line.str().ends_with(": ")) problems.push_back(line.str());
        }
        for (const auto& [seq, events] : m_heard) {
            if (m_sent.count(seq) == 0)
                problems.push_back("event " + std::to_string(events.front().eventClass) + " with seq " +
                                   std::to_string(seq) + " that no request was given");
        }
        return problems;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::map<uint32_t, Sent> m_sent;
    std::map<uint32_t, std::vector<Heard>> m_heard;
    std::size_t m_resolved = 0; // requests of m_sent with an event
    std::vector<std::string> m_problems;
};

// The registrar's host: accepts everything, books the events of requests
// and lists the connections it accepted.
class Registrar {
public:
    static uint32_t Callback(uint32_t, uint32_t connId, uint32_t seq, QD_EventRecord* record, void* context) {
        static_cast<Registrar*>(context)->Take(connId, seq, *record);
        return 0;
    }

    // The connection accepted n-th (from 1), waiting for it; 0 when none came.
    uint32_t WaitAccepted(std::size_t n) {
        std::unique_lock<std::mutex> hold(m_lock);
        if (!m_wake.wait_for(hold, kDeadline, [&] { return m_accepted.size() >= n; })) return 0;
        return m_accepted[n - 1];
    }

    // One of the connections accepted after the first `after`, picked by
    // pick; 0 when there is none yet.
    uint32_t AcceptedAfter(std::size_t after, std::size_t pick) {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_accepted.size() <= after) return 0;
        return m_accepted[after + pick % (m_accepted.size() - after)];
    }

    Ledger ledger;

private:
    void Take(uint32_t connId, uint32_t seq, const QD_EventRecord& record) {
        const uint32_t eventClass = record.head.eventClass;
        if (eventClass == QD_EVENT_REGISTER_RESULT) {
            if (record.registerResult.result == QD_RESULT_OK) {
                std::lock_guard<std::mutex> hold(m_lock);
                m_accepted.push_back(connId);
            }
            m_wake.notify_all();
            return;
        }
        // A peer's unregister request carries the peer's own cseq.
        if (seq == 0 || eventClass == QD_EVENT_UNREGISTER) return;
        int32_t result = kNoResult;
        for (const RequestKind& kind : kKinds) {
            if (kind.eventClass == eventClass && kind.kind == record.head.kind) result = kind.result(record);
        }
        ledger.AddHeard(seq, {connId, eventClass, record.head.kind, result});
    }

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::vector<uint32_t> m_accepted;
};

// An indoor unit's registration to the registrar on this machine.
QD_RegisterInfo IndoorUnit(const std::string& deviceId, uint16_t registrarPort) {
    QD_RegisterInfo info{};
    info.uaType = QD_ROLE_QDH;
    std::strncpy(info.deviceId, deviceId.c_str(), sizeof info.deviceId - 1);
    std::strcpy(info.ipAddress, "127.0.0.1");
    std::strcpy(info.macAddress, "00:11:22:33:44:55");
    info.peerRole = QD_ROLE_QDS;
    std::strcpy(info.peerAddress, "127.0.0.1");
    info.peerPort = registrarPort;
    return info;
}

void ExpectAllBlocksBack(const CQDStack& stack, const char* what) {
    EXPECT_EQ(stack.m_MsgBuf.Left(), stack.m_MsgBuf.Total()) << what << ": blocks not back in the pool";
}

// Open descriptors of the process; -1 where the system does not tell.
long OpenDescriptors() {
#if defined(__linux__)
    long n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
#else
    return -1;
#endif
}

// A scripted device registered to the registrar, answering on its own
// thread.
struct Device {
    ScriptedPeer peer;
    uint32_t connId = 0;
    uint32_t token = 0;

    // Answers every request by its fate until asked to stop; then asks the
    // time and serves on until that answer comes: the registrar has then
    // routed every answer sent before, the duplicates too.
    void Serve(const std::stop_token& stop, uint16_t port, uint32_t marker) {
        static const std::string kTimeQuery =
            "<?xml version=\"1.0\" ?><qd_msg><header/><content><TimeValue>"
            "GwAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA</TimeValue></content></qd_msg>";
        static const std::string kAnswerBody = "<?xml version=\"1.0\" ?><qd_msg><header/><content/></qd_msg>";
        bool asked = false;
        auto until = std::chrono::steady_clock::now();
        for (;;) {
            if (stop.stop_requested() && !asked) {
                peer.SendTo(port, Message(0x34350103, marker, 0, 0, kTimeQuery));
                asked = true;
                until = std::chrono::steady_clock::now() + kDeadline;
            }
            if (asked && std::chrono::steady_clock::now() > until) {
                ADD_FAILURE() << "device " << connId << ": the time query was not answered";
                return;
            }
            const Bytes in = peer.Receive(50);
            if (in.size() < 32) continue;
            const uint32_t code = WordAt(in, 8);
            const uint32_t cseq = WordAt(in, 20);
            if (asked && code == 0x35340104u && cseq == marker) return;
            if (in[28] != 0 || in[29] != 0) continue; // not a request
            const Fate fate = FateOf(cseq);
            if (fate == Fate::kDrop) continue;
            // The answer's code: the roles swapped, the code plus one.
            const uint32_t answerCode =
                (code & 0x00FF0000u) << 8 | (code & 0xFF000000u) >> 8 | (code & 0xFF00u) | ((code + 1) & 0xFFu);
            const Bytes answer = Message(answerCode, cseq, token, 200, kAnswerBody);
            peer.SendTo(port, answer);
            if (fate == Fate::kAnswerTwice) peer.SendTo(port, answer);
        }
    }
};

// Releases the instance when the test leaves, also on a failed assertion.
struct InstanceRelease {
    uint32_t id = 0;
    ~InstanceRelease() {
        if (id != 0) QD_ReleaseInstance(id);
    }
};

class Stress : public ::testing::Test {
protected:
    void SetUp() override {
        // The log file is open before anything is counted.
        CQDTrace::Instance();
        descriptors = OpenDescriptors();
        libraryThreads = qds::RunningThreads();
        ASSERT_EQ(QD_InitStack(), 0u);
    }
    void TearDown() override {
        devices.clear();
        if (registrarId.id != 0) QD_ReleaseInstance(registrarId.id);
        registrarId.id = 0;
        QD_CleanupStack();
        EXPECT_EQ(qds::RunningThreads(), libraryThreads);
        if (descriptors >= 0) {
            EXPECT_EQ(OpenDescriptors(), descriptors) << "descriptors left open";
        }
    }

    // Sends requests to the scripted devices and, one in four, to a
    // connection of the instances that come and go.
    void SendRequests(int thread) {
        for (int j = 0; j < kRequestsPerThread; ++j) {
            if (!registrar.ledger.WaitOutstandingBelow(kInFlight)) {
                ADD_FAILURE() << "requests stopped ending";
                return;
            }
            const RequestKind& kind = kKinds[static_cast<std::size_t>(thread + j) % std::size(kKinds)];
            uint32_t connId = j % 4 == 3 ? registrar.AcceptedAfter(kDevices, static_cast<std::size_t>(j)) : 0;
            const bool scripted = connId == 0;
            if (scripted) connId = devices[static_cast<std::size_t>(thread + j) % kDevices]->connId;
            uint32_t seq = 0;
            const uint32_t result = kind.send(registrarId.id, connId, &seq);
            if (result == 0) {
                EXPECT_NE(seq, 0u);
                registrar.ledger.AddSent(seq, {connId, &kind, scripted});
                if (!scripted) comingAndGoingRequests.fetch_add(1);
                continue;
            }
            EXPECT_EQ(seq, 0u) << kind.name << " failed and gave a sequence number";
            if (result == QD_ERR_SOCKET) {
                // A socket whose send buffer is full refuses the datagram
                // (the Windows layer does so under this load); nothing was
                // sent and no event may come.
                refusedSends.fetch_add(1);
            } else if (scripted) {
                ADD_FAILURE() << kind.name << " to a registered device: " << std::hex << result;
            } else {
                // That registration is over, or not yet complete.
                EXPECT_TRUE(result == QD_ERR_STATUS || result == QD_ERR_NOT_CONNECTED) << std::hex << result;
            }
        }
    }

    // One instance that registers to the registrar and unregisters again,
    // each step ending in exactly one event.
    void RegisterAndUnregister(int thread) {
        EventLog events;
        QD_LocalInfo local{};
        local.callback = &EventLog::Callback;
        local.userContext = &events;
        uint32_t id = 0;
        ASSERT_EQ(QD_CreateInstance(&local, &id), 0u);
        std::shared_ptr<CQDStack> stack = CQDGeneral::Instance()->Find(id);
        const QD_RegisterInfo info = IndoorUnit("churn-" + std::to_string(thread), registrarPort);
        const QD_KeepAliveInfo settings{kKeepAliveMs, 3, kRequestTimeoutMs};
        EXPECT_EQ(QD_SetLocalInfo(id, &info), 0u);
        EXPECT_EQ(QD_SetKeepAliveInfo(id, &settings), 0u);
        for (int cycle = 0; cycle < kRegisterCycles && !HasFailure(); ++cycle) {
            uint32_t connId = 0;
            SeenEvent event{};
            EXPECT_EQ(QD_Register(id, &connId, &info), 0u);
            if (!events.Wait(QD_EVENT_REGISTER_RESULT, &event)) break;
            EXPECT_EQ(event.record.registerResult.result, QD_RESULT_OK);
            EXPECT_EQ(event.connId, connId);
            EXPECT_EQ(QD_UnRegister(id, connId), 0u);
            if (!events.Wait(QD_EVENT_UNREGISTER, &event, QD_UNREGISTER_RESULT)) break;
            EXPECT_EQ(event.record.unregister.result, QD_RESULT_OK);
            EXPECT_EQ(event.connId, connId);
        }
        EXPECT_EQ(events.Count(QD_EVENT_REGISTER_RESULT), 0u);
        EXPECT_EQ(events.Count(QD_EVENT_UNREGISTER), 0u);
        EXPECT_EQ(QD_ReleaseInstance(id), 0u);
        ExpectAllBlocksBack(*stack, "registering instance");
    }

    // Instances created and released at once, half of them after starting
    // a registration to the registrar that they never end.
    void CreateAndRelease() {
        for (int cycle = 0; cycle < kInstanceCycles && !HasFailure(); ++cycle) {
            EventLog events; // outlives the instance
            QD_LocalInfo local{};
            local.callback = &EventLog::Callback;
            local.userContext = &events;
            uint32_t id = 0;
            ASSERT_EQ(QD_CreateInstance(&local, &id), 0u);
            std::shared_ptr<CQDStack> stack = CQDGeneral::Instance()->Find(id);
            if (cycle % 2 == 1) {
                const QD_RegisterInfo info = IndoorUnit("gone-" + std::to_string(cycle), registrarPort);
                EXPECT_EQ(QD_SetLocalInfo(id, &info), 0u);
                uint32_t connId = 0;
                EXPECT_EQ(QD_Register(id, &connId, &info), 0u);
                // Some go only once registered: their connection at the
                // registrar stays behind with nobody answering on it.
                if (cycle % 4 == 3) {
                    EXPECT_TRUE(events.Wait(QD_EVENT_REGISTER_RESULT, nullptr));
                }
            }
            EXPECT_EQ(QD_ReleaseInstance(id), 0u);
            ExpectAllBlocksBack(*stack, "released instance");
        }
    }

    long descriptors = -1;
    int libraryThreads = 0;
    Registrar registrar; // outlives the instance whose host it is
    InstanceRelease registrarId;
    uint16_t registrarPort = 0;
    std::vector<std::unique_ptr<Device>> devices;
    std::atomic<int> comingAndGoingRequests{0};
    std::atomic<int> refusedSends{0};
};

TEST_F(Stress, RequestsRegistrationsAndInstancesAtOnce) {
    QD_LocalInfo local{};
    local.callback = &Registrar::Callback;
    local.userContext = &registrar;
    ASSERT_EQ(QD_CreateInstance(&local, &registrarId.id), 0u);
    std::shared_ptr<CQDStack> stack = CQDGeneral::Instance()->Find(registrarId.id);
    registrarPort = stack->BoundPort();
    const QD_KeepAliveInfo settings{kKeepAliveMs, 3, kRequestTimeoutMs};
    ASSERT_EQ(QD_SetKeepAliveInfo(registrarId.id, &settings), 0u);

    for (int i = 0; i < kDevices; ++i) {
        devices.push_back(std::make_unique<Device>());
        Device& device = *devices.back();
        const std::string body =
            "<?xml version=\"1.0\" ?><qd_msg><header/><content><ua-type>51</ua-type><device-id>dev-" +
            std::to_string(i) + "</device-id><mac-address>00:11:22:33:44:55</mac-address></content></qd_msg>";
        device.peer.SendTo(registrarPort, Message(0x33350201, 1, 0, 0, body));
        const Bytes reply = device.peer.Receive();
        ASSERT_GE(reply.size(), 32u);
        ASSERT_EQ(reply[29], 200);
        device.token = WordAt(reply, 24);
        device.connId = registrar.WaitAccepted(static_cast<std::size_t>(i) + 1);
        ASSERT_NE(device.connId, 0u);
    }

    {
        // Destroyed first: each thread is asked to stop and joined.
        std::vector<std::jthread> answering;
        for (int i = 0; i < kDevices; ++i) {
            answering.emplace_back([this, i](std::stop_token stop) {
                devices[static_cast<std::size_t>(i)]->Serve(stop, registrarPort,
                                                            0x7FFF0000u + static_cast<uint32_t>(i));
            });
        }
        {
            std::vector<std::jthread> working;
            for (int t = 0; t < kHostThreads; ++t)
                working.emplace_back([this, t] { SendRequests(t); });
            for (int t = 0; t < kRegisterThreads; ++t)
                working.emplace_back([this, t] { RegisterAndUnregister(t); });
            working.emplace_back([this] { CreateAndRelease(); });
        }
        EXPECT_TRUE(registrar.ledger.WaitOutstandingBelow(1)) << "requests left without an event";
    }

    const std::vector<std::string> problems = registrar.ledger.Problems();
    std::string shown;
    for (std::size_t i = 0; i < problems.size() && i < 20; ++i)
        shown += "\n  " + problems[i];
    EXPECT_TRUE(problems.empty()) << problems.size() << " problems:" << shown;
    RecordProperty("requests", std::to_string(registrar.ledger.SentCount()));
    RecordProperty("requests_to_instances_coming_and_going", std::to_string(comingAndGoingRequests.load()));
    RecordProperty("sends_refused", std::to_string(refusedSends.load()));
    // Few enough that the load is still carried by requests that went out.
    EXPECT_LE(refusedSends.load() * 10, kHostThreads * kRequestsPerThread) << "sends refused";

    EXPECT_EQ(QD_ReleaseInstance(registrarId.id), 0u);
    registrarId.id = 0;
    ExpectAllBlocksBack(*stack, "registrar");
}

} // namespace
} // namespace qds::stack::test
