// The thirteen requests a host sends to a registered peer. Each names the
// instance, the connection and its arguments; the same body serves all at
// each level: the registry finds the instance, the instance the connection,
// and the connection sends.
#include <qds/QDApi.h>

#include "QDGeneral.h"
#include "stack/QDConnUser.h"
#include "stack/QDStack.h"

namespace {

struct RequestNames {
    const char* general; // in the registry's lines
    const char* stack;   // in the instance's lines
};

template <class Send>
uint32_t Request(const RequestNames& names, uint32_t instanceId, uint32_t connId, bool generalOk, bool stackOk,
                 Send&& send) {
    return CQDGeneral::Instance()->Forward(names.general, instanceId, generalOk, [&](CQDStack& stack) {
        return stack.ForwardRequest(names.stack, connId, stackOk, send);
    });
}

} // namespace

QD_EXTERN_C QD_API uint32_t QD_ChangeUserPassword(uint32_t instanceId, uint32_t connId, uint32_t* outSeq,
                                                  const char* oldPassword, const char* newPassword) {
    return Request({"ChangeUserPassword", "ChangeUserPassword"}, instanceId, connId, connId != 0,
                   outSeq != nullptr && oldPassword != nullptr && newPassword != nullptr,
                   [&](CQDConnUser& conn) { return conn.ChangeUserPassword(outSeq, oldPassword, newPassword); });
}

QD_EXTERN_C QD_API uint32_t QD_NotifyQDC(uint32_t instanceId, uint32_t connId, uint32_t* outSeq, uint32_t notifyState,
                                         const QD_EventAgent* agent) {
    bool ok = outSeq != nullptr && agent != nullptr;
    return Request({"NotifyQDC", "NotifyQDC"}, instanceId, connId, ok, ok,
                   [&](CQDConnUser& conn) { return conn.NotifyQDC(outSeq, notifyState, agent); });
}

QD_EXTERN_C QD_API uint32_t QD_NotifyQDCAlarm(uint32_t instanceId, uint32_t connId, uint32_t* outSeq,
                                              const QD_AlarmInfo* alarm, const QD_EventAgent* agent) {
    return Request({"NotifyQDCAlarm", "NotifyQDCAlarm"}, instanceId, connId, alarm != nullptr && agent != nullptr,
                   outSeq != nullptr && alarm != nullptr && agent != nullptr,
                   [&](CQDConnUser& conn) { return conn.NotifyQDCAlarm(outSeq, alarm, agent); });
}

QD_EXTERN_C QD_API uint32_t QD_SH_DeviceControl(uint32_t instanceId, uint32_t connId, uint32_t* outSeq,
                                                const QD_MgsDeviceControlReq* req) {
    return Request({"SH_DeviceControl", "SH_DeviceControl"}, instanceId, connId, req != nullptr,
                   outSeq != nullptr && req != nullptr,
                   [&](CQDConnUser& conn) { return conn.SH_DeviceControl(outSeq, req); });
}

QD_EXTERN_C QD_API uint32_t QD_SH_SceneControl(uint32_t instanceId, uint32_t connId, uint32_t* outSeq,
                                               const QD_MgsSceneControlReq* req) {
    return Request({"SH_SceneControl", "SH_SceneControl"}, instanceId, connId, req != nullptr,
                   outSeq != nullptr && req != nullptr,
                   [&](CQDConnUser& conn) { return conn.SH_SceneControl(outSeq, req); });
}

QD_EXTERN_C QD_API uint32_t QD_SH_Scene2ArmStateGet(uint32_t instanceId, uint32_t connId, uint32_t* outSeq,
                                                    const QD_MgsEmptyReq* req) {
    return Request({"SH_Scene2ArmStateGet", "SH_Scene2ArmStateGet"}, instanceId, connId, req != nullptr,
                   outSeq != nullptr && req != nullptr,
                   [&](CQDConnUser& conn) { return conn.SH_Scene2ArmStateGet(outSeq, req); });
}

QD_EXTERN_C QD_API uint32_t QD_SH_ConfigUploadNotify(uint32_t instanceId, uint32_t connId, uint32_t* outSeq,
                                                     const QD_MgsConfigUploadNotifyReq* req) {
    return Request({"SH_ConfigUploadNotify", "SH_ConfigUploadNotify"}, instanceId, connId, req != nullptr,
                   outSeq != nullptr && req != nullptr,
                   [&](CQDConnUser& conn) { return conn.SH_ConfigUploadNotify(outSeq, req); });
}

QD_EXTERN_C QD_API uint32_t QD_WeatherPush(uint32_t instanceId, uint32_t connId, uint32_t* outSeq,
                                           const QD_MgsWeatherNotifyReq* req) {
    return Request({"WeatherPush", "WeatherPush"}, instanceId, connId, req != nullptr,
                   outSeq != nullptr && req != nullptr,
                   [&](CQDConnUser& conn) { return conn.WeatherPush(outSeq, req); });
}

// The instance's lines name it InfoGet, as hosts have long read them.
QD_EXTERN_C QD_API uint32_t QD_InfoPush(uint32_t instanceId, uint32_t connId, uint32_t* outSeq,
                                        const QD_MgsInfoPushReq* req) {
    return Request({"InfoPush", "InfoGet"}, instanceId, connId, req != nullptr, outSeq != nullptr && req != nullptr,
                   [&](CQDConnUser& conn) { return conn.InfoPush(outSeq, req); });
}

QD_EXTERN_C QD_API uint32_t QD_AlarmIOQuery(uint32_t instanceId, uint32_t connId, uint32_t* outSeq) {
    return Request({"AlarmIOQuery", "AlarmIOQuery"}, instanceId, connId, true, outSeq != nullptr,
                   [&](CQDConnUser& conn) { return conn.AlarmIOQuery(outSeq); });
}

QD_EXTERN_C QD_API uint32_t QD_AlarmArm(uint32_t instanceId, uint32_t connId, uint32_t* outSeq,
                                        const QD_MgsAlarmArmReq* req) {
    return Request({"AlarmArm", "AlarmArm"}, instanceId, connId, req != nullptr, outSeq != nullptr && req != nullptr,
                   [&](CQDConnUser& conn) { return conn.AlarmArm(outSeq, req); });
}

QD_EXTERN_C QD_API uint32_t QD_AlarmDisArm(uint32_t instanceId, uint32_t connId, uint32_t* outSeq,
                                           const QD_MgsAlarmDisArmReq* req) {
    return Request({"AlarmDisArm", "AlarmDisArm"}, instanceId, connId, req != nullptr,
                   outSeq != nullptr && req != nullptr,
                   [&](CQDConnUser& conn) { return conn.AlarmDisArm(outSeq, req); });
}

QD_EXTERN_C QD_API uint32_t QD_ArmPwdQuery(uint32_t instanceId, uint32_t connId, uint32_t* outSeq) {
    return Request({"ArmPwdQuery", "ArmPwdQuery"}, instanceId, connId, true, outSeq != nullptr,
                   [&](CQDConnUser& conn) { return conn.ArmPwdQuery(outSeq); });
}
