// The thirteen request functions through the exported interface: each
// sends its message to a registered device and, unanswered, ends in one
// time-out event with its sequence number.
#include <gtest/gtest.h>
#include <qds/QDApi.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "QDGeneral.h"
#include "stack/StackTestSupport.h"

namespace qds::stack::test {
namespace {

using RequestExports = ExportedRegistrar;

// Each sends its message and, unanswered, ends in one time-out event. Before
// that, each refuses what it cannot send: a connection that is not there, an
// instance that is not there (also when an argument is missing as well), and
// a missing argument, tested by the registry or by the instance as the
// function's own list says. None of the refusals sends anything.
TEST_F(RequestExports, EachSendsItsMessageAndTimesOutOnce) {
    QD_EventAgent agent{};
    agent.endType = QD_ROLE_QDC;
    std::strcpy(agent.deviceId, "C1");
    QD_AlarmInfo alarm{1, 2, 3, 4};
    QD_MgsDeviceControlReq control{};
    QD_MgsSceneControlReq scene{};
    QD_MgsEmptyReq empty{};
    QD_MgsConfigUploadNotifyReq upload{};
    QD_MgsWeatherNotifyReq weather{};
    QD_MgsInfoPushReq push{};
    QD_MgsAlarmArmReq arm{};
    QD_MgsAlarmDisArmReq disarm{};
    uint32_t target = instance; // the instance the requests name
    using Send = std::function<uint32_t(uint32_t, uint32_t*)>;
    // The same request with one of its pointers null, and which of the two
    // levels refuses it: the registry ("CQDGeneral") or the instance
    // ("CQDStack").
    struct Missing {
        Send send;
        const char* refusedBy;
    };
    struct Case {
        const char* name;
        const char* stackName; // in the instance's lines
        Send send;
        const char* seqRefusedBy;
        std::vector<Missing> missing;
        uint8_t category;
        uint8_t code;
        uint32_t timeoutClass;
        uint32_t timeoutKind;
    } cases[] = {
        {"ChangeUserPassword",
         "ChangeUserPassword",
         [&](uint32_t conn, uint32_t* seq) { return QD_ChangeUserPassword(target, conn, seq, "old1", "new2"); },
         "CQDStack",
         {{[&](uint32_t conn, uint32_t* seq) { return QD_ChangeUserPassword(target, conn, seq, nullptr, "new2"); },
           "CQDStack"},
          {[&](uint32_t conn, uint32_t* seq) { return QD_ChangeUserPassword(target, conn, seq, "old1", nullptr); },
           "CQDStack"}},
         1,
         15,
         7,
         6},
        {"NotifyQDC",
         "NotifyQDC",
         [&](uint32_t conn, uint32_t* seq) { return QD_NotifyQDC(target, conn, seq, 1, &agent); },
         "CQDGeneral",
         {{[&](uint32_t conn, uint32_t* seq) { return QD_NotifyQDC(target, conn, seq, 1, nullptr); }, "CQDGeneral"}},
         1,
         9,
         22,
         2},
        {"NotifyQDCAlarm",
         "NotifyQDCAlarm",
         [&](uint32_t conn, uint32_t* seq) { return QD_NotifyQDCAlarm(target, conn, seq, &alarm, &agent); },
         "CQDStack",
         {{[&](uint32_t conn, uint32_t* seq) { return QD_NotifyQDCAlarm(target, conn, seq, nullptr, &agent); },
           "CQDGeneral"},
          {[&](uint32_t conn, uint32_t* seq) { return QD_NotifyQDCAlarm(target, conn, seq, &alarm, nullptr); },
           "CQDGeneral"}},
         4,
         137,
         9,
         16},
        {"SH_DeviceControl",
         "SH_DeviceControl",
         [&](uint32_t conn, uint32_t* seq) { return QD_SH_DeviceControl(target, conn, seq, &control); },
         "CQDStack",
         {{[&](uint32_t conn, uint32_t* seq) { return QD_SH_DeviceControl(target, conn, seq, nullptr); },
           "CQDGeneral"}},
         3,
         129,
         201,
         1},
        {"SH_SceneControl",
         "SH_SceneControl",
         [&](uint32_t conn, uint32_t* seq) { return QD_SH_SceneControl(target, conn, seq, &scene); },
         "CQDStack",
         {{[&](uint32_t conn, uint32_t* seq) { return QD_SH_SceneControl(target, conn, seq, nullptr); }, "CQDGeneral"}},
         3,
         133,
         201,
         5},
        {"SH_Scene2ArmStateGet",
         "SH_Scene2ArmStateGet",
         [&](uint32_t conn, uint32_t* seq) { return QD_SH_Scene2ArmStateGet(target, conn, seq, &empty); },
         "CQDStack",
         {{[&](uint32_t conn, uint32_t* seq) { return QD_SH_Scene2ArmStateGet(target, conn, seq, nullptr); },
           "CQDGeneral"}},
         3,
         145,
         201,
         13},
        {"SH_ConfigUploadNotify",
         "SH_ConfigUploadNotify",
         [&](uint32_t conn, uint32_t* seq) { return QD_SH_ConfigUploadNotify(target, conn, seq, &upload); },
         "CQDStack",
         {{[&](uint32_t conn, uint32_t* seq) { return QD_SH_ConfigUploadNotify(target, conn, seq, nullptr); },
           "CQDGeneral"}},
         3,
         151,
         201,
         19},
        {"WeatherPush",
         "WeatherPush",
         [&](uint32_t conn, uint32_t* seq) { return QD_WeatherPush(target, conn, seq, &weather); },
         "CQDStack",
         {{[&](uint32_t conn, uint32_t* seq) { return QD_WeatherPush(target, conn, seq, nullptr); }, "CQDGeneral"}},
         9,
         3,
         202,
         4},
        {"InfoPush",
         "InfoGet",
         [&](uint32_t conn, uint32_t* seq) { return QD_InfoPush(target, conn, seq, &push); },
         "CQDStack",
         {{[&](uint32_t conn, uint32_t* seq) { return QD_InfoPush(target, conn, seq, nullptr); }, "CQDGeneral"}},
         9,
         7,
         202,
         8},
        {"AlarmIOQuery",
         "AlarmIOQuery",
         [&](uint32_t conn, uint32_t* seq) { return QD_AlarmIOQuery(target, conn, seq); },
         "CQDStack",
         {},
         4,
         161,
         9,
         22},
        {"AlarmArm",
         "AlarmArm",
         [&](uint32_t conn, uint32_t* seq) { return QD_AlarmArm(target, conn, seq, &arm); },
         "CQDStack",
         {{[&](uint32_t conn, uint32_t* seq) { return QD_AlarmArm(target, conn, seq, nullptr); }, "CQDGeneral"}},
         4,
         163,
         9,
         24},
        {"AlarmDisArm",
         "AlarmDisArm",
         [&](uint32_t conn, uint32_t* seq) { return QD_AlarmDisArm(target, conn, seq, &disarm); },
         "CQDStack",
         {{[&](uint32_t conn, uint32_t* seq) { return QD_AlarmDisArm(target, conn, seq, nullptr); }, "CQDGeneral"}},
         4,
         165,
         9,
         26},
        {"ArmPwdQuery",
         "ArmPwdQuery",
         [&](uint32_t conn, uint32_t* seq) { return QD_ArmPwdQuery(target, conn, seq); },
         "CQDStack",
         {},
         1,
         37,
         154,
         2},
    };
    const std::string missingInstance = std::to_string(instance + 100);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string general = "CQDGeneral::" + std::string(c.name) + "() : ";
        const auto invalid = [&](const char* refusedBy) {
            return std::string(refusedBy) + "::" + (refusedBy == std::string("CQDGeneral") ? c.name : c.stackName) +
                   "() : invalid param.";
        };
        uint32_t seq = 0;
        std::size_t mark = CurrentLogText().size();
        EXPECT_EQ(c.send(connId + 100, &seq), QD_ERR_NOT_CONNECTED);
        EXPECT_TRUE(LogHasInOrder("Error",
                                  {"CQDStack::" + std::string(c.stackName) + "() : not find or not connected."}, mark));
        // The registry's line names the export as it is called; a missing
        // instance is told before a missing argument.
        target = instance + 100;
        std::vector<Send> toMissing = {c.send, [&](uint32_t conn, uint32_t*) { return c.send(conn, nullptr); }};
        for (const Missing& m : c.missing)
            toMissing.push_back(m.send);
        for (const Send& send : toMissing) {
            mark = CurrentLogText().size();
            EXPECT_EQ(send(connId, &seq), QD_ERR_INSTANCE_NOT_FOUND);
            EXPECT_TRUE(LogHasInOrder("Error", {general + "instance " + missingInstance + " not find."}, mark));
        }
        target = instance;
        mark = CurrentLogText().size();
        EXPECT_EQ(c.send(connId, nullptr), QD_ERR_INVALID_PARAM);
        EXPECT_TRUE(LogHasInOrder("Error", {invalid(c.seqRefusedBy)}, mark));
        for (const Missing& m : c.missing) {
            mark = CurrentLogText().size();
            EXPECT_EQ(m.send(connId, &seq), QD_ERR_INVALID_PARAM);
            EXPECT_TRUE(LogHasInOrder("Error", {invalid(m.refusedBy)}, mark));
        }
        EXPECT_EQ(seq, 0u);
        // Nothing was sent: the first message the device gets is this one.
        ASSERT_EQ(c.send(connId, &seq), 0u);
        EXPECT_NE(seq, 0u);
        Bytes sent = device.Receive();
        ASSERT_GE(sent.size(), 32u);
        EXPECT_EQ(sent[8], QD_ROLE_QDS); // sent as the instance's own role
        EXPECT_EQ(sent[10], c.category);
        EXPECT_EQ(sent[11], c.code);
        EXPECT_EQ(WordAt(sent, 20), seq);
        SeenEvent timeout{};
        ASSERT_TRUE(events.Wait(c.timeoutClass, &timeout, c.timeoutKind));
        EXPECT_EQ(timeout.seq, seq);
        EXPECT_EQ(timeout.connId, connId);
    }
}

// The device counts as registered before its host hears of it, so that the
// host may speak to it from that very event. It registers again under its
// connection id, from the same address with the same MAC.
TEST_F(RequestExports, ARequestFromTheAcceptedRegistrationsEventGoesOut) {
    std::atomic<uint32_t> result{~0u};
    std::atomic<uint32_t> seq{0};
    events.SetAnswer([&](QD_EventRecord& e) {
        if (e.head.eventClass == QD_EVENT_REGISTER_RESULT && e.registerResult.result == QD_RESULT_OK) {
            uint32_t sent = 0;
            result = QD_AlarmIOQuery(instance, connId, &sent);
            seq = sent;
        }
        return 0u;
    });
    uint32_t again = 0;
    ASSERT_TRUE(RegisterConsole("C1", &again));
    EXPECT_EQ(again, connId);
    EXPECT_EQ(result.load(), 0u);
    const Bytes request = device.Receive();
    ASSERT_GE(request.size(), 32u);
    EXPECT_EQ(WordAt(request, 8), 0x353304A1u); // the alarm input query goes to a QDH
    EXPECT_EQ(WordAt(request, 20), seq.load());
}

TEST_F(RequestExports, RefuseMissingArgumentsAndUnknownConnections) {
    uint32_t seq = 0;
    EXPECT_EQ(QD_AlarmIOQuery(instance, connId + 100, &seq), QD_ERR_NOT_CONNECTED);
    // The registry makes its own test before the connection is looked for,
    // the instance after.
    std::size_t mark = CurrentLogText().size();
    EXPECT_EQ(QD_ChangeUserPassword(instance, 0, &seq, "a", "b"), QD_ERR_INVALID_PARAM);
    EXPECT_TRUE(LogHasInOrder("Error", {"CQDGeneral::ChangeUserPassword() : invalid param."}, mark));
    mark = CurrentLogText().size();
    EXPECT_EQ(QD_AlarmIOQuery(instance, connId, nullptr), QD_ERR_INVALID_PARAM);
    EXPECT_TRUE(LogHasInOrder("Error", {"CQDStack::AlarmIOQuery() : invalid param."}, mark));
    EXPECT_EQ(QD_ArmPwdQuery(instance + 100, connId, &seq), QD_ERR_INSTANCE_NOT_FOUND);
    mark = CurrentLogText().size();
    EXPECT_EQ(QD_SH_DeviceControl(instance, connId, &seq, nullptr), QD_ERR_INVALID_PARAM);
    EXPECT_TRUE(LogHasInOrder("Error", {"CQDGeneral::SH_DeviceControl() : invalid param."}, mark));
    // A password that its field cannot hold is not cut into another one.
    const std::string longPassword(64, 'p');
    EXPECT_EQ(QD_ChangeUserPassword(instance, connId, &seq, "old", longPassword.c_str()), QD_ERR_INVALID_PARAM);
    EXPECT_EQ(seq, 0u);
    EXPECT_TRUE(device.Receive(100).empty());
}

// With a miss limit of 0 every connection counts as lost: requests find
// none, and unregistering one tears it down here without a message.
TEST_F(RequestExports, PastTheMissLimitAConnectionIsLostToRequestsAndUnregister) {
    QD_KeepAliveInfo settings{5000, 0, 200};
    ASSERT_EQ(QD_SetKeepAliveInfo(instance, &settings), 0u);
    uint32_t seq = 0;
    EXPECT_EQ(QD_AlarmIOQuery(instance, connId, &seq), QD_ERR_NOT_CONNECTED);
    qds::StoreLastError(QD_ERR_DECODE);
    const std::size_t mark = CurrentLogText().size();
    EXPECT_EQ(QD_UnRegister(instance, connId), QD_ERR_STATUS);
    EXPECT_TRUE(LogHasInOrder("Error", {"CQDStack::UnRegister(): not connected,ReleaseRegister."}, mark));
    EXPECT_EQ(QD_GetLastError(), QD_ERR_DECODE); // this refusal is not stored
    EXPECT_TRUE(device.Receive(100).empty());
}

} // namespace
} // namespace qds::stack::test
