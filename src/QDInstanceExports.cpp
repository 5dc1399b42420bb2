// The exports that name an instance. Until stack instances can be created
// no instance exists, so each answers as the registry does for an unknown
// id.
#include <qds/QDApi.h>

#include "QDGeneral.h"

namespace {
uint32_t NotFound(const char* method, uint32_t instanceId) {
    return CQDGeneral::Instance()->InstanceNotFound(method, instanceId);
}
} // namespace

QD_EXTERN_C QD_API uint32_t QD_CreateInstance(const QD_LocalInfo* info, uint32_t* outInstanceId) {
    (void)info;
    (void)outInstanceId;
    return NotFound("CreateInstance", 0);
}

QD_EXTERN_C QD_API uint32_t QD_ReleaseInstance(uint32_t instanceId) {
    return NotFound("ReleaseInstance", instanceId);
}

QD_EXTERN_C QD_API uint32_t QD_SetLocalInfo(uint32_t instanceId, const QD_RegisterInfo* info) {
    (void)info;
    return NotFound("SetLocalInfo", instanceId);
}

QD_EXTERN_C QD_API uint32_t QD_GetKeepAliveInfo(uint32_t instanceId, QD_KeepAliveInfo* out) {
    (void)out;
    return NotFound("GetKeepAliveInfo", instanceId);
}

QD_EXTERN_C QD_API uint32_t QD_SetKeepAliveInfo(uint32_t instanceId, const QD_KeepAliveInfo* in) {
    (void)in;
    return NotFound("SetKeepAliveInfo", instanceId);
}

QD_EXTERN_C QD_API uint32_t QD_Register(uint32_t instanceId, uint32_t* outConnId, const QD_RegisterInfo* info) {
    (void)outConnId;
    (void)info;
    return NotFound("Register", instanceId);
}

QD_EXTERN_C QD_API uint32_t QD_Register2(uint32_t instanceId, uint32_t* outConnId, const QD_RegisterInfo* info,
                                         uint32_t keepAliveIntervalMs) {
    (void)outConnId;
    (void)info;
    (void)keepAliveIntervalMs;
    return NotFound("Register2", instanceId);
}

QD_EXTERN_C QD_API uint32_t QD_UnRegister(uint32_t instanceId, uint32_t connId) {
    (void)connId;
    return NotFound("UnRegister", instanceId);
}

QD_EXTERN_C QD_API uint32_t QD_GetRegisterIP(uint32_t instanceId, uint32_t connId, QD_RegisterIP* out) {
    (void)connId;
    (void)out;
    return NotFound("GetRegisterIP", instanceId);
}

QD_EXTERN_C QD_API uint32_t QD_ChangeUserPassword(uint32_t instanceId, uint32_t connId, uint32_t* outSeq,
                                                  const char* oldPassword, const char* newPassword) {
    (void)connId;
    (void)outSeq;
    (void)oldPassword;
    (void)newPassword;
    return NotFound("ChangeUserPassword", instanceId);
}

QD_EXTERN_C QD_API uint32_t QD_NotifyQDC(uint32_t instanceId, uint32_t connId, uint32_t* outSeq, uint32_t notifyState,
                                         const QD_EventAgent* agent) {
    (void)connId;
    (void)outSeq;
    (void)notifyState;
    (void)agent;
    return NotFound("NotifyQDC", instanceId);
}

QD_EXTERN_C QD_API uint32_t QD_NotifyQDCAlarm(uint32_t instanceId, uint32_t connId, uint32_t* outSeq,
                                              const QD_AlarmInfo* alarm, const QD_EventAgent* agent) {
    (void)connId;
    (void)outSeq;
    (void)alarm;
    (void)agent;
    return NotFound("NotifyQDCAlarm", instanceId);
}

QD_EXTERN_C QD_API uint32_t QD_SH_DeviceControl(uint32_t instanceId, uint32_t connId, uint32_t* outSeq,
                                                const struct QD_MgsDeviceControlReq* req) {
    (void)connId;
    (void)outSeq;
    (void)req;
    return NotFound("SH_DeviceControl", instanceId);
}

QD_EXTERN_C QD_API uint32_t QD_SH_SceneControl(uint32_t instanceId, uint32_t connId, uint32_t* outSeq,
                                               const struct QD_MgsSceneControlReq* req) {
    (void)connId;
    (void)outSeq;
    (void)req;
    return NotFound("SH_SceneControl", instanceId);
}

QD_EXTERN_C QD_API uint32_t QD_SH_Scene2ArmStateGet(uint32_t instanceId, uint32_t connId, uint32_t* outSeq,
                                                    const struct QD_MgsEmptyReq* req) {
    (void)connId;
    (void)outSeq;
    (void)req;
    return NotFound("SH_Scene2ArmStateGet", instanceId);
}

QD_EXTERN_C QD_API uint32_t QD_SH_ConfigUploadNotify(uint32_t instanceId, uint32_t connId, uint32_t* outSeq,
                                                     const struct QD_MgsConfigUploadNotifyReq* req) {
    (void)connId;
    (void)outSeq;
    (void)req;
    return NotFound("SH_ConfigUploadNotify", instanceId);
}

QD_EXTERN_C QD_API uint32_t QD_WeatherPush(uint32_t instanceId, uint32_t connId, uint32_t* outSeq,
                                           const struct QD_MgsWeatherNotifyReq* req) {
    (void)connId;
    (void)outSeq;
    (void)req;
    return NotFound("WeatherPush", instanceId);
}

QD_EXTERN_C QD_API uint32_t QD_InfoPush(uint32_t instanceId, uint32_t connId, uint32_t* outSeq,
                                        const struct QD_MgsInfoPushReq* req) {
    (void)connId;
    (void)outSeq;
    (void)req;
    return NotFound("InfoPush", instanceId);
}

QD_EXTERN_C QD_API uint32_t QD_AlarmIOQuery(uint32_t instanceId, uint32_t connId, uint32_t* outSeq) {
    (void)connId;
    (void)outSeq;
    return NotFound("AlarmIOQuery", instanceId);
}

QD_EXTERN_C QD_API uint32_t QD_AlarmArm(uint32_t instanceId, uint32_t connId, uint32_t* outSeq,
                                        const struct QD_MgsAlarmArmReq* req) {
    (void)connId;
    (void)outSeq;
    (void)req;
    return NotFound("AlarmArm", instanceId);
}

QD_EXTERN_C QD_API uint32_t QD_AlarmDisArm(uint32_t instanceId, uint32_t connId, uint32_t* outSeq,
                                           const struct QD_MgsAlarmDisArmReq* req) {
    (void)connId;
    (void)outSeq;
    (void)req;
    return NotFound("AlarmDisArm", instanceId);
}

QD_EXTERN_C QD_API uint32_t QD_ArmPwdQuery(uint32_t instanceId, uint32_t connId, uint32_t* outSeq) {
    (void)connId;
    (void)outSeq;
    return NotFound("ArmPwdQuery", instanceId);
}
