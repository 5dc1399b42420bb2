// The stack through the exported functions and real loopback sockets: two
// instances of the library register to each other, a scripted device
// speaks literal bytes, and the registrar goes away and comes back.
#include <gtest/gtest.h>
#include <qds/QDApi.h>

#include <cstring>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

#include "QDGeneral.h"
#include "base/QDThread.h"
#include "stack/StackTestSupport.h"

namespace qds::stack::test {
namespace {

struct Instance {
    EventLog events;
    uint32_t id = 0;
    uint16_t port = 0;

    uint32_t Create(uint16_t listenPort = 0) {
        QD_LocalInfo info{};
        info.callback = &EventLog::Callback;
        info.userContext = &events;
        info.listenPort = listenPort;
        uint32_t result = QD_CreateInstance(&info, &id);
        if (result == 0) port = CQDGeneral::Instance()->Find(id)->BoundPort();
        return result;
    }
    ~Instance() {
        if (id != 0) QD_ReleaseInstance(id);
    }
};

// A QDO registering to a QDS on this machine.
QD_RegisterInfo QdoTo(uint16_t port) {
    QD_RegisterInfo info{};
    info.uaType = QD_ROLE_QDO;
    std::strcpy(info.deviceId, "door-1");
    std::strcpy(info.ipAddress, "127.0.0.1");
    std::strcpy(info.macAddress, "00:11:22:33:44:55");
    info.peerRole = QD_ROLE_QDS;
    std::strcpy(info.peerAddress, "127.0.0.1");
    info.peerPort = port;
    return info;
}

void Quick(uint32_t instance, uint32_t intervalMs, uint32_t misses, uint32_t timeoutMs) {
    QD_KeepAliveInfo settings{intervalMs, misses, timeoutMs};
    ASSERT_EQ(QD_SetKeepAliveInfo(instance, &settings), 0u);
}

#ifdef _WIN32
constexpr const char* kAddressInUse = "10048";
#else
constexpr const char* kAddressInUse = "98";
#endif

class StackApi : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(QD_InitStack(), 0u); }
    void TearDown() override {
        CQDGeneral::Instance()->SetTransportMode(CQDGeneral::kTransportUdp);
        QD_CleanupStack();
    }
};

TEST_F(StackApi, InstancesAreCreatedCheckedAndReleased) {
    QD_LocalInfo noCallback{};
    uint32_t id = 0;
    std::size_t mark = CurrentLogText().size();
    EXPECT_EQ(QD_CreateInstance(&noCallback, &id), QD_ERR_INVALID_PARAM);
    EXPECT_EQ(QD_GetLastError(), QD_ERR_INVALID_PARAM);
    EXPECT_TRUE(LogHasInOrder(
        "Error", {"CQDStack::InitStack() :invalid param.", "CQDGeneral::CreateInstance() : instance init failed."},
        mark));
    EXPECT_EQ(QD_CreateInstance(nullptr, &id), QD_ERR_INVALID_PARAM);

    // The registry told its version when it was made. A new instance tells
    // what its pool holds, and each of its threads that it started, on
    // standard output and in the log, each line naming its own statement.
    EXPECT_TRUE(std::regex_search(
        CurrentLogText(), std::regex(R"(\] Info:\.\.\\src\\QDGeneral : \d+ stack : ZIV_AZURA version : 1\.9\.1 )"
                                     R"(compile : [A-Z][a-z]{2} [ 1-3]\d \d{4} \d{2}:\d{2}:\d{2}\n)")));
    mark = CurrentLogText().size();
    ::testing::internal::CaptureStdout();
    Instance first;
    const uint32_t created = first.Create();
    const struct {
        const char* source;
        const char* function;
    } starts[] = {{"QDStackNet", "CQDStack::NetTransThread"}, {"QDStackRecv", "CQDStack::RecvProcThread"}};
    std::vector<std::smatch> started(std::size(starts));
    std::string log;
    Eventually([&] {
        log = CurrentLogText().substr(mark);
        bool all = true;
        for (std::size_t i = 0; i < std::size(starts); ++i) {
            const std::string source = std::string(R"(\.\.\\src\\stack\\)") + starts[i].source;
            all =
                std::regex_search(log, started[i],
                                  std::regex(R"( tid=(\d+)\] Info:)" + source + R"( : (\d+) ##<QD>,thread tid:(\d+),)" +
                                             source + R"(,(\d+),function:)" + starts[i].function + R"(\.\n)")) &&
                all;
        }
        return all;
    });
    const std::string printed = ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(created, 0u);
    EXPECT_TRUE(LogHasInOrder("Info", {"CQDMsgBuf::Init() , block total=16,left=16."}, mark));
    for (std::size_t i = 0; i < std::size(starts); ++i) {
        SCOPED_TRACE(starts[i].function);
        ASSERT_FALSE(started[i].empty()) << log;
        EXPECT_EQ(started[i][3], started[i][1]); // the thread's own id
        EXPECT_EQ(started[i][4], started[i][2]); // the statement's own line
        EXPECT_NE(printed.find("##<QD>,thread tid:" + started[i][3].str() + ",..\\src\\stack\\" + starts[i].source +
                               "," + started[i][4].str() + ",function:" + starts[i].function + " \n"),
                  std::string::npos)
            << printed;
    }
    QD_KeepAliveInfo settings{};
    ASSERT_EQ(QD_GetKeepAliveInfo(first.id, &settings), 0u);
    EXPECT_EQ(settings.keepAliveIntervalMs, 5000u);
    EXPECT_EQ(settings.maxMissedKeepAlives, 3u);
    EXPECT_EQ(settings.requestTimeoutMs, 5000u);
    EXPECT_EQ(QD_GetKeepAliveInfo(first.id, nullptr), QD_ERR_INVALID_PARAM);

    // The port in use: the listen error, and no thread left behind.
    const int threads = qds::RunningThreads();
    Instance second;
    mark = CurrentLogText().size();
    EXPECT_EQ(second.Create(first.port), QD_ERR_LISTEN);
    EXPECT_EQ(QD_GetLastError(), QD_ERR_LISTEN);
    EXPECT_TRUE(LogHasInOrder(
        "Error",
        {std::string("CQDStack::StartListen() : bind error. errno=") + kAddressInUse + ".",
         "CQDStack::InitStack() : start listen failed.", "CQDGeneral::CreateInstance() : instance init failed."},
        mark));
    EXPECT_EQ(qds::RunningThreads(), threads);
    second.id = 0;

    // An id that no instance has changes nothing.
    EXPECT_EQ(QD_SetKeepAliveInfo(first.id + 1000, &settings), QD_ERR_INSTANCE_NOT_FOUND);
    EXPECT_EQ(QD_GetLastError(), QD_ERR_LISTEN);

    // Released, its port can be taken again at once.
    const uint16_t port = first.port;
    EXPECT_EQ(QD_ReleaseInstance(first.id), 0u);
    first.id = 0;
    EXPECT_EQ(QD_ReleaseInstance(first.id), QD_ERR_INSTANCE_NOT_FOUND);
    Instance again;
    EXPECT_EQ(again.Create(port), 0u);

    // A call that fails, even on its arguments, uses up an id.
    EXPECT_EQ(QD_CreateInstance(nullptr, &id), QD_ERR_INVALID_PARAM);
    Instance next;
    ASSERT_EQ(next.Create(), 0u);
    EXPECT_EQ(next.id, again.id + 2);
}

// Each refusal of the set-up exports is logged under the function that made
// it, and stored in the last-error word by the instance but not by the
// registry.
TEST_F(StackApi, RefusalsNameTheirFunctionAndCause) {
    Instance qds;
    ASSERT_EQ(qds.Create(), 0u);
    const uint32_t id = qds.id;
    const uint32_t none = id + 1000;
    const std::string noneText = std::to_string(none);
    QD_RegisterInfo info = QdoTo(1); // a QDO's record; the instance is a QDS
    QD_KeepAliveInfo settings{};
    QD_RegisterIP ip{};
    uint32_t out = 0;
    const struct {
        std::function<uint32_t()> call;
        uint32_t code;
        std::string line;
        bool stored;
    } cases[] = {
        {[&] { return QD_SetLocalInfo(none, &info); }, QD_ERR_INSTANCE_NOT_FOUND,
         "CQDGeneral::SetLocalInfo() : instance " + noneText + " not find.", false},
        {[&] { return QD_SetLocalInfo(id, nullptr); }, QD_ERR_INVALID_PARAM,
         "CQDGeneral::SetLocalInfo() : invalid param.", false},
        {[&] { return QD_GetKeepAliveInfo(none, &settings); }, QD_ERR_INSTANCE_NOT_FOUND,
         "CQDGeneral::GetKeepAliveInfo() : instance " + noneText + " not find.", false},
        {[&] { return QD_GetKeepAliveInfo(id, nullptr); }, QD_ERR_INVALID_PARAM,
         "CQDGeneral::GetKeepAliveInfo() : invalid param.", false},
        {[&] { return QD_SetKeepAliveInfo(none, &settings); }, QD_ERR_INSTANCE_NOT_FOUND,
         "CQDGeneral::SetKeepAliveInfo() : instance " + noneText + " not find.", false},
        {[&] { return QD_SetKeepAliveInfo(id, nullptr); }, QD_ERR_INVALID_PARAM,
         "CQDGeneral::SetKeepAliveInfo() : invalid param.", false},
        {[&] { return QD_Register(none, &out, &info); }, QD_ERR_INSTANCE_NOT_FOUND,
         "CQDGeneral::Register() : instance " + noneText + " not find.", false},
        {[&] { return QD_Register(id, nullptr, &info); }, QD_ERR_INVALID_PARAM,
         "CQDGeneral::Register() : invalid param.", false},
        {[&] { return QD_Register(id, &out, nullptr); }, QD_ERR_INVALID_PARAM, "CQDStack::Register() : invalid param.",
         true},
        {[&] { return QD_Register(id, &out, &info); }, QD_ERR_INVALID_PARAM, "CQDStack::Register () : local type diff.",
         true},
        {[&] { return QD_Register2(none, &out, &info, 0); }, QD_ERR_INSTANCE_NOT_FOUND,
         "CQDGeneral::Register2() : instance " + noneText + " not find.", false},
        {[&] { return QD_Register2(id, nullptr, &info, 0); }, QD_ERR_INVALID_PARAM,
         "CQDGeneral::Register2() : invalid param.", false},
        {[&] { return QD_Register2(id, &out, nullptr, 0); }, QD_ERR_INVALID_PARAM,
         "CQDStack::Register2() : invalid param.", true},
        {[&] { return QD_Register2(id, &out, &info, 0); }, QD_ERR_INVALID_PARAM,
         "CQDStack::Register2() : local type diff.", true},
        {[&] { return QD_UnRegister(none, 1); }, QD_ERR_INSTANCE_NOT_FOUND,
         "CQDGeneral::UnRegister() : instance " + noneText + " not find.", false},
        {[&] { return QD_UnRegister(id, 1); }, QD_ERR_CONN_NOT_FOUND, "CQDStack::UnRegister() : not find.", true},
        {[&] { return QD_GetRegisterIP(none, 1, &ip); }, QD_ERR_INSTANCE_NOT_FOUND,
         "CQDGeneral::GetRegisterIP() : instance " + noneText + " not find.", false},
        {[&] { return QD_GetRegisterIP(id, 1, nullptr); }, QD_ERR_INVALID_PARAM,
         "CQDStack::GetRegisterIP() : invalid param.", true},
        {[&] { return QD_GetRegisterIP(id, 1, &ip); }, QD_ERR_CONN_NOT_FOUND,
         "CQDStack::GetRegisterIP() : not find or not connected.", true},
        {[&] { return QD_ReleaseInstance(none); }, QD_ERR_INSTANCE_NOT_FOUND,
         "CQDGeneral::ReleaseInstance() : instance " + noneText + " not find.", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        qds::StoreLastError(QD_ERR_DECODE); // a code none of these gives
        const std::size_t mark = CurrentLogText().size();
        EXPECT_EQ(c.call(), c.code);
        EXPECT_TRUE(LogHasInOrder("Error", {c.line}, mark));
        EXPECT_EQ(QD_GetLastError(), c.stored ? c.code : QD_ERR_DECODE);
    }
}

// Takes away, while it lives, what a poller needs for its wake channel: on
// Windows the socket layer is not started; elsewhere the process has no
// descriptor left.
class NoWakeChannel {
public:
#ifdef _WIN32
    static constexpr const char* kError = "10093"; // the socket layer not started
#else
    static constexpr const char* kError = "24"; // too many open files
    NoWakeChannel() {
        getrlimit(RLIMIT_NOFILE, &m_saved);
        // Every descriptor below the lowest free one is taken.
        const int lowest = open("/dev/null", O_RDONLY);
        close(lowest);
        rlimit lowered = m_saved;
        lowered.rlim_cur = static_cast<rlim_t>(lowest);
        setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~NoWakeChannel() {
        setrlimit(RLIMIT_NOFILE, &m_saved);
    }
    NoWakeChannel(const NoWakeChannel&) = delete;
    NoWakeChannel& operator=(const NoWakeChannel&) = delete;

private:
    rlimit m_saved{};
#endif
};

// An instance whose network thread could not be woken fails to start as one
// whose listening socket cannot be opened does, and leaves nothing behind.
TEST(StackStart, WithoutAWakeChannelAnInstanceFailsAsItsListenDoes) {
    EventLog events;
    QD_LocalInfo info{};
    info.callback = &EventLog::Callback;
    info.userContext = &events;
    CQDGeneral::Instance(); // its banner is written before the log is read
#ifndef _WIN32
    {
        // The sanitizers check a type the first time they meet it, with
        // descriptors of their own: an instance made and released first has
        // its types met while there are descriptors to spare.
        Instance first;
        ASSERT_EQ(first.Create(), 0u);
    }
#endif
    const std::size_t from = CurrentLogText().size();
    const int threads = qds::RunningThreads();
    uint32_t id = 0;
    uint32_t result = 0;
    {
        [[maybe_unused]] NoWakeChannel none;
        result = QD_CreateInstance(&info, &id);
    }
    EXPECT_EQ(result, QD_ERR_LISTEN);
    EXPECT_EQ(QD_GetLastError(), QD_ERR_LISTEN);
    EXPECT_EQ(id, 0u);
    EXPECT_EQ(qds::RunningThreads(), threads);
    EXPECT_TRUE(LogHasInOrder(
        "Error",
        {std::string("CQDStack::StartListen() : socket() error. errno=") + NoWakeChannel::kError + ".",
         "CQDStack::InitStack() : start listen failed.", "CQDGeneral::CreateInstance() : instance init failed."},
        from));
}

TEST_F(StackApi, ADeviceRegistersStaysAliveAndIsLost) {
    Instance registrar;
    ASSERT_EQ(registrar.Create(), 0u);
    Quick(registrar.id, 200, 2, 300);
    Instance device;
    ASSERT_EQ(device.Create(), 0u);
    const QD_RegisterInfo local = QdoTo(0);
    ASSERT_EQ(QD_SetLocalInfo(device.id, &local), 0u);
    Quick(device.id, 200, 2, 300);

    QD_RegisterInfo info = QdoTo(registrar.port);
    uint32_t connId = 0;
    ASSERT_EQ(QD_Register(device.id, &connId, &info), 0u);
    EXPECT_NE(connId, 0u);
    SeenEvent event{};
    ASSERT_TRUE(registrar.events.Wait(QD_EVENT_REGISTER_REQUEST, &event));
    EXPECT_STREQ(event.record.registerRequest.deviceId, "door-1");
    EXPECT_EQ(event.record.registerRequest.uaType, QD_ROLE_QDO);
    ASSERT_TRUE(device.events.Wait(QD_EVENT_REGISTER_RESULT, &event));
    EXPECT_EQ(event.record.registerResult.result, QD_RESULT_OK);
    EXPECT_EQ(event.connId, connId);

    // A second registration to the same registrar is refused.
    uint32_t again = 0;
    const std::size_t mark = CurrentLogText().size();
    EXPECT_EQ(QD_Register(device.id, &again, &info), QD_ERR_CONNECTED);
    EXPECT_EQ(again, connId);
    EXPECT_TRUE(LogHasInOrder("Info", {"CQDStack::Register() : connection exist.per ip:127.0.0.1"}, mark));
    EXPECT_TRUE(LogHasInOrder("Error", {"CQDStack::Register() : have connected."}, mark));
    QD_RegisterIP seen{};
    ASSERT_EQ(QD_GetRegisterIP(device.id, connId, &seen), 0u);
    EXPECT_STREQ(seen.address, "127.0.0.1");

    // The registrar's host stops answering keep-alives: the device loses
    // its registration.
    registrar.events.SetAnswer([](QD_EventRecord& record) { return record.head.eventClass == 12 ? 1u : 0u; });
    ASSERT_TRUE(device.events.Wait(QD_EVENT_CONNECTION, &event));
    EXPECT_EQ(event.record.connection.kind, QD_CONNECTION_KEEPALIVE_TIMEOUT);
    EXPECT_EQ(event.connId, connId);
}

TEST_F(StackApi, ADeviceComesBackAfterTheRegistrarWasAway) {
    // A port that nothing answers on yet.
    uint16_t port = 0;
    {
        Instance probe;
        ASSERT_EQ(probe.Create(), 0u);
        port = probe.port;
    }
    Instance device;
    ASSERT_EQ(device.Create(), 0u);
    const QD_RegisterInfo local = QdoTo(0);
    ASSERT_EQ(QD_SetLocalInfo(device.id, &local), 0u);
    Quick(device.id, 200, 2, 200);
    // Every unanswered registration asks to try again.
    device.events.SetAnswer([](QD_EventRecord&) { return QD_ANSWER_RETRY; });
    QD_RegisterInfo info = QdoTo(port);
    uint32_t connId = 0;
    ASSERT_EQ(QD_Register(device.id, &connId, &info), 0u);
    SeenEvent event{};
    ASSERT_TRUE(device.events.Wait(QD_EVENT_REGISTER_RESULT, &event));
    EXPECT_EQ(event.record.registerResult.result, QD_RESULT_TIMEOUT);

    Instance registrar;
    ASSERT_EQ(registrar.Create(port), 0u);
    ASSERT_TRUE(registrar.events.Wait(QD_EVENT_REGISTER_REQUEST, &event));
    do {
        ASSERT_TRUE(device.events.Wait(QD_EVENT_REGISTER_RESULT, &event));
    } while (event.record.registerResult.result != QD_RESULT_OK);
    EXPECT_EQ(event.connId, connId); // the same connection, back by itself

    // Unregistering ends in one event with the request's outcome.
    device.events.SetAnswer(nullptr);
    ASSERT_EQ(QD_UnRegister(device.id, connId), 0u);
    ASSERT_TRUE(device.events.Wait(QD_EVENT_UNREGISTER, &event));
    EXPECT_EQ(event.record.unregister.kind, QD_UNREGISTER_RESULT);
    EXPECT_EQ(event.record.unregister.result, QD_RESULT_OK);
    ASSERT_TRUE(registrar.events.Wait(QD_EVENT_UNREGISTER, &event));
    EXPECT_EQ(event.record.unregister.kind, QD_UNREGISTER_REQUEST);
}

// The connection keeps alive at the interval given, which its request
// announces, and sends the digest of password and seed in the password's
// place. The instance's own interval would send no keep-alive for a minute.
TEST_F(StackApi, Register2AnnouncesItsIntervalAndSendsTheDigest) {
    Instance device;
    ASSERT_EQ(device.Create(), 0u);
    const QD_RegisterInfo local = QdoTo(0);
    ASSERT_EQ(QD_SetLocalInfo(device.id, &local), 0u);
    Quick(device.id, 60000, 3, 5000);
    ScriptedPeer registrar;
    QD_RegisterInfo info = QdoTo(registrar.Port());
    std::strcpy(info.password, "secret");
    std::strcpy(info.digestSeed, "abc");
    uint32_t connId = 0;
    std::size_t mark = CurrentLogText().size();
    ASSERT_EQ(QD_Register2(device.id, &connId, &info, 150), 0u);
    // Unlike Register, it does not say that it made the connection.
    EXPECT_EQ(CurrentLogText().find("Create new CQDConnUser", mark), std::string::npos);
    const Bytes request = registrar.Receive();
    const uint32_t cseq = WordAt(request, 20);
    // MD5 of "secret" and "abc", each zero-padded to 16 bytes.
    EXPECT_EQ(request,
              Message(0x34350201, cseq, 0, 0,
                      "<?xml version=\"1.0\" ?><qd_msg><header><method>Register</method><action>qdo to qds register "
                      "request</action><cseq>" +
                          std::to_string(cseq) +
                          "</cseq></header><content><ua-type>52</ua-type><device-id>door-1</device-id><ip-address>"
                          "127.0.0.1</ip-address><mac-address>00:11:22:33:44:55</mac-address><password>"
                          "E5FC6FE812F610384C424293AF26A2AD</password><keve-time>150</keve-time></content></qd_msg>"));
    registrar.SendTo(registrar.FromPort(), Message(0x35340202, cseq, 0x77, 200,
                                                   "<?xml version=\"1.0\" ?><qd_msg><header/><content><ret-code>200"
                                                   "</ret-code></content></qd_msg>"));
    SeenEvent event{};
    ASSERT_TRUE(device.events.Wait(QD_EVENT_REGISTER_RESULT, &event));
    EXPECT_EQ(event.record.registerResult.result, QD_RESULT_OK);
    // Its own lines for a connection it finds, without the peer's address.
    mark = CurrentLogText().size();
    uint32_t again = 0;
    EXPECT_EQ(QD_Register2(device.id, &again, &info, 150), QD_ERR_CONNECTED);
    EXPECT_EQ(again, connId);
    EXPECT_TRUE(LogHasInOrder("Info", {"CQDStack::Register2() : connection exist."}, mark));
    EXPECT_TRUE(LogHasInOrder("Error", {"CQDStack::Register2() : have connected."}, mark));
    for (int i = 0; i < 2; ++i) {
        const Bytes keepAlive = registrar.Receive();
        EXPECT_EQ(keepAlive, Message(0x34350203, WordAt(keepAlive, 20), 0x77, 0, ""));
        registrar.SendTo(registrar.FromPort(), Message(0x35340204, WordAt(keepAlive, 20), 0, 200, ""));
    }
}

TEST_F(StackApi, RegistrationOverTcp) {
    CQDGeneral::Instance()->SetTransportMode(CQDGeneral::kTransportTcp);
    Instance registrar;
    ASSERT_EQ(registrar.Create(), 0u);
    Instance device;
    ASSERT_EQ(device.Create(), 0u);
    CQDGeneral::Instance()->SetTransportMode(CQDGeneral::kTransportUdp);
    const QD_RegisterInfo local = QdoTo(0);
    ASSERT_EQ(QD_SetLocalInfo(device.id, &local), 0u);
    Quick(registrar.id, 200, 2, 500);
    Quick(device.id, 200, 2, 500);

    QD_RegisterInfo info = QdoTo(registrar.port);
    uint32_t connId = 0;
    ASSERT_EQ(QD_Register(device.id, &connId, &info), 0u);
    SeenEvent event{};
    ASSERT_TRUE(device.events.Wait(QD_EVENT_REGISTER_RESULT, &event));
    EXPECT_EQ(event.record.registerResult.result, QD_RESULT_OK);

    // The registrar goes: the device hears that its peer went away.
    QD_ReleaseInstance(registrar.id);
    registrar.id = 0;
    ASSERT_TRUE(device.events.Wait(QD_EVENT_CONNECTION, &event));
    EXPECT_TRUE(event.record.connection.kind == QD_CONNECTION_DISCONNECTED ||
                event.record.connection.kind == QD_CONNECTION_KEEPALIVE_TIMEOUT);
}

TEST_F(StackApi, ARefusedTcpConnectIsReported) {
    uint16_t port = 0;
    {
        Instance probe;
        ASSERT_EQ(probe.Create(), 0u);
        port = probe.port; // nothing listens on it for TCP
    }
    CQDGeneral::Instance()->SetTransportMode(CQDGeneral::kTransportTcp);
    Instance device;
    ASSERT_EQ(device.Create(), 0u);
    CQDGeneral::Instance()->SetTransportMode(CQDGeneral::kTransportUdp);
    const QD_RegisterInfo local = QdoTo(0);
    ASSERT_EQ(QD_SetLocalInfo(device.id, &local), 0u);
    QD_RegisterInfo info = QdoTo(port);
    uint32_t connId = 0;
    uint32_t result = QD_Register(device.id, &connId, &info);
    if (result == 0) {
        SeenEvent event{};
        ASSERT_TRUE(device.events.Wait(QD_EVENT_REGISTER_RESULT, &event));
        EXPECT_NE(event.record.registerResult.result, QD_RESULT_OK);
    } else {
        EXPECT_EQ(result, QD_ERR_REGISTER_START);
    }
}

} // namespace
} // namespace qds::stack::test

namespace qds::stack::test {
namespace {

// The whole life of a registration, in both transports: a challenge
// answered, keep-alives, and a clean end.
class StackApiLife : public StackApi, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(StackApiLife, ADevicePassesAChallengeStaysAliveAndUnregisters) {
    CQDGeneral::Instance()->SetTransportMode(GetParam());
    Instance registrar;
    ASSERT_EQ(registrar.Create(), 0u);
    Instance device;
    ASSERT_EQ(device.Create(), 0u);
    CQDGeneral::Instance()->SetTransportMode(CQDGeneral::kTransportUdp);
    const QD_RegisterInfo local = QdoTo(0);
    ASSERT_EQ(QD_SetLocalInfo(device.id, &local), 0u);
    Quick(registrar.id, 150, 3, 1000);
    Quick(device.id, 150, 3, 1000);

    // The registrar challenges the plain password and accepts the digest.
    registrar.events.SetAnswer([](QD_EventRecord& record) -> uint32_t {
        if (record.head.eventClass != QD_EVENT_REGISTER_REQUEST) return 0;
        // The answer to a challenge is a 32-digit digest.
        if (std::strlen(record.registerRequest.password) == 32) return 0;
        std::strcpy(record.registerRequest.challenge, "abc");
        return static_cast<uint32_t>(QD_RESULT_CHALLENGE);
    });
    QD_RegisterInfo info = QdoTo(registrar.port);
    std::strcpy(info.password, "secret");
    uint32_t connId = 0;
    ASSERT_EQ(QD_Register(device.id, &connId, &info), 0u);

    SeenEvent event{};
    ASSERT_TRUE(device.events.Wait(QD_EVENT_REGISTER_RESULT, &event));
    EXPECT_EQ(event.record.registerResult.result, QD_RESULT_CHALLENGE);
    EXPECT_STREQ(event.record.registerResult.challenge, "abc");
    EXPECT_STREQ(event.record.registerResult.password, "secret");
    ASSERT_TRUE(device.events.Wait(QD_EVENT_REGISTER_RESULT, &event));
    EXPECT_EQ(event.record.registerResult.result, QD_RESULT_OK);

    // The second request carried the digest of "secret" and "abc":
    // MD5 of the two texts, each padded to 16 bytes.
    ASSERT_TRUE(registrar.events.Wait(QD_EVENT_REGISTER_REQUEST, &event));
    ASSERT_TRUE(registrar.events.Wait(QD_EVENT_REGISTER_REQUEST, &event));
    EXPECT_STREQ(event.record.registerRequest.password, "E5FC6FE812F610384C424293AF26A2AD");

    // Keep-alives reach the registrar's host while the device is alive.
    ASSERT_TRUE(registrar.events.Wait(QD_EVENT_KEEPALIVE, &event));
    ASSERT_TRUE(registrar.events.Wait(QD_EVENT_KEEPALIVE, &event));

    ASSERT_EQ(QD_UnRegister(device.id, connId), 0u);
    ASSERT_TRUE(device.events.Wait(QD_EVENT_UNREGISTER, &event));
    EXPECT_EQ(event.record.unregister.result, QD_RESULT_OK);
    EXPECT_EQ(QD_GetRegisterIP(device.id, connId, nullptr), QD_ERR_INVALID_PARAM);
}

INSTANTIATE_TEST_SUITE_P(Transports, StackApiLife, kTransports, TransportName);

} // namespace
} // namespace qds::stack::test
